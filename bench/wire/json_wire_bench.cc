/*
 * Measures the JSON text functions on one generated workspace of about 4 MiB as compact text:
 * compacting it from a compact and from an indented form, skipping over it with a cursor, and
 * encoding it from a built value. All the benchmarks share the single value behind workspace(),
 * and both texts are dumps of it. Each benchmark fetches its input before its timed loop, so
 * generating and dumping are not counted.
 */
#include "wire/json_wire.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace tw::wire {
namespace {

constexpr std::size_t kDocumentBytes = 4 * 1024 * 1024;

// A workspace-shaped document: songs, playlists with nested research data,
// tracker entries and notes, with escapes, non-ASCII text and numbers of
// every form. Deterministic so runs compare.
nlohmann::json buildWorkspace(std::size_t targetBytes) {
  // Adds one song, one playlist and one entry per turn until the estimate reaches the target, so
  // the three lists end up equally long.
  nlohmann::json state;
  state["artist"] = {{"name", "Nova Ärnberg"}, {"genre", "indie pop"}, {"links", {"https://example.org/a?x=1&y=2"}}};
  state["songs"] = nlohmann::json::array();
  state["playlists"] = nlohmann::json::array();
  state["entries"] = nlohmann::json::array();
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::size_t approxBytes = 0;
  for (std::size_t i = 0; approxBytes < targetBytes; ++i) {
    const std::string id = std::to_string(i);
    // Dividing by 997 gives an endless decimal for every draw but 0 and 997, so the energy field
    // exercises long fractions. In the title, a hex escape takes in every hex digit after it, so
    // no digit or letter from a to f may directly follow one inside a literal.
    nlohmann::json song = {
        {"id", "song-" + id},
        {"title", "Song n\xc2\xb0" + id + " \xe2\x80\x94 caf\xc3\xa9 <live> & \"friends\""},
        {"bpm", 80 + next() % 90},
        {"energy", (next() % 1000) / 997.0},
        {"released", (next() % 2) == 0},
        {"isrc", nullptr},
    };
    // The history mixes small integers with a negative fraction and a number large enough to be
    // written with an exponent.
    nlohmann::json playlist = {
        {"id", "pl-" + id},
        {"name", "Late night drive \xf0\x9f\x9a\x97 vol. " + id},
        {"curator", {{"name", "Curator " + id}, {"email", "c" + id + "@example.org"}}},
        {"followers", next() % 250000},
        {"fit", {{"score", (next() % 10000) / 100.0}, {"genres", {"indie", "dream pop", "lo-fi"}}}},
        {"history", {next() % 100, next() % 100, next() % 100, -1.5e-3, 1e21}},
    };
    nlohmann::json entry = {
        {"song", "song-" + id},
        {"playlist", "pl-" + id},
        {"status", "submitted"},
        {"date", "2024-05-" + std::to_string(1 + i % 28)},
        {"notes", "Followed up twice.\nThey said: \"maybe next month\" \\ keep\ttrying. "
                  "\xe3\x81\x82\xe3\x82\x8a\xe3\x81\x8c\xe3\x81\xa8\xe3\x81\x86 " + id},
    };
    // The 3 stands for the commas. The sizes must be taken before the moves below, which empty the
    // records. The artist and the frame are not counted, so the compact text ends slightly above
    // the target.
    approxBytes += song.dump().size() + playlist.dump().size() + entry.dump().size() + 3;
    state["songs"].push_back(std::move(song));
    state["playlists"].push_back(std::move(playlist));
    state["entries"].push_back(std::move(entry));
  }
  return state;
}

const nlohmann::json& workspace() {
  // Built on the first call and then shared, so every benchmark works on the same data.
  static const nlohmann::json value = buildWorkspace(kDocumentBytes);
  return value;
}

// As the page sends it: no insignificant whitespace.
const std::string& compactDocument() {
  static const std::string text = workspace().dump();
  return text;
}

// As a hand-edited or pretty-printed file would look.
const std::string& indentedDocument() {
  static const std::string text = workspace().dump(2);
  return text;
}

void runAppendCompacted(benchmark::State& state, const std::string& document) {
  std::string out;
  for (auto _ : state) {
    // Each pass starts from an empty output. The string usually keeps its buffer, so growing it
    // burdens the first pass and not the later ones.
    out.clear();
    const Status status = appendCompacted(out, document);
    if (!status.ok()) state.SkipWithError(status.error().message().c_str());
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts input bytes, whitespace included. Compare the indented and compact runs by
  // time as well, since both inputs hold the same value but differ in length.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
  state.counters["input_bytes"] = static_cast<double>(document.size());
}

void BM_AppendCompactedCompactInput(benchmark::State& state) { runAppendCompacted(state, compactDocument()); }
BENCHMARK(BM_AppendCompactedCompactInput)->Unit(benchmark::kMillisecond);

void BM_AppendCompactedIndentedInput(benchmark::State& state) { runAppendCompacted(state, indentedDocument()); }
BENCHMARK(BM_AppendCompactedIndentedInput)->Unit(benchmark::kMillisecond);

// The validation pass the request reader makes before compaction.
void BM_CursorSkipValue(benchmark::State& state) {
  const std::string& document = compactDocument();
  for (auto _ : state) {
    // A new cursor for each pass starts again at the head of the text.
    JsonCursor cursor(document);
    std::string_view raw;
    const Status status = cursor.skipValue(&raw);
    if (!status.ok()) state.SkipWithError(status.error().message().c_str());
    benchmark::DoNotOptimize(raw.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_CursorSkipValue)->Unit(benchmark::kMillisecond);

void BM_EncodeBuiltValue(benchmark::State& state) {
  const nlohmann::json& value = workspace();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The string is created and released inside the loop, so its allocation is part of the time.
    const std::string out = encode(value);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // The built value has no text length of its own, so the rate uses the output's size, which is
  // the same on every pass.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeBuiltValue)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw::wire

BENCHMARK_MAIN();
