// GET /api/events after the network: a service answer of 1,000 forwarded
// mails (under the client's 1 MiB cap) read, checked against 3,000
// acknowledged ids and classified against a stored workspace of 500 songs
// and 7,000 playlists, then encoded as the reply. Aim: under 100 ms.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/store/app_state.h"
#include "host/inbox/inbox_batch.h"
#include "host/service/service_client.h"
#include "host/text/unicode_text.h"

namespace tw {
namespace {

// There are more acknowledged ids than mails, so most of that list can match nothing in the
// answer.
constexpr int kSongs = 500;
constexpr int kPlaylists = 7000;
constexpr int kMails = 1000;
constexpr int kAcked = 3000;

const char* const kWords[] = {"chill",  "indie", "vibes",  "lofi",   "beats",   "summer", "night",  "drive",
                              "focus",  "study", "morning", "coffee", "acoustic", "deep",  "house",  "techno",
                              "jazz",   "soul",  "groove", "dream",  "pop",     "rock",   "fresh",  "finds",
                              "weekly", "rainy", "days",   "sunset", "waves",   "électrique", "nordic", "velvet"};
const char* const kFirstNames[] = {"Marina", "Sam", "Ivy", "Jonas", "Léa", "Tomás", "Aiko", "Priya", "Noah", "Zoe"};
const char* const kLastNames[] = {"Vox", "Hollow", "Stone", "Berg", "Moreau", "García", "Tanaka", "Rao", "Reed", "Kim"};

// A linear congruential generator on wrapping 32-bit arithmetic. The fixture draws all its words,
// names and choices from a single one.
struct Random {
  std::uint32_t seed = 20240611;
  std::uint32_t next() {
    seed = seed * 1664525u + 1013904223u;
    // Drops the low bits, which repeat fastest in a generator modulo 2^32.
    return seed >> 8;
  }
  // The array's length is deduced, so the index stays in range for any list passed. A plain
  // pointer would not compile here.
  template <class T, std::size_t N>
  const char* pick(T (&list)[N]) {
    return list[next() % N];
  }
};

// Holds the inputs as text, the way they arrive, plus the bare names that the substring scan
// needs.
struct Fixture {
  std::string state;       // the stored workspace, compact
  std::string answer;      // the service's events answer
  std::vector<std::string> acked;
  std::vector<std::string> songTitles;
  std::vector<std::string> playlistNames;
};

// The static is built on the first call and kept until the program ends, so references to it stay
// valid. Each benchmark calls this ahead of its timed loop, which keeps the building out of the
// figures.
const Fixture& fixture() {
  static const Fixture built = [] {
    Fixture f;
    Random random;
    nlohmann::json songs = nlohmann::json::array();
    for (int i = 0; i < kSongs; ++i) {
      // Two words out of 32 give only 1,024 pairs, so the index at the end is what keeps all
      // titles distinct.
      std::string title = std::string(random.pick(kWords)) + " " + random.pick(kWords) + " " + std::to_string(i);
      songs.push_back({{"id", "song-" + std::to_string(i)}, {"title", title}});
      f.songTitles.push_back(title);
    }
    nlohmann::json playlists = nlohmann::json::array();
    for (int i = 0; i < kPlaylists; ++i) {
      std::string name = std::string(random.pick(kWords)) + " " + random.pick(kWords) + " " + random.pick(kWords) +
                         " " + std::to_string(i);
      // Curators run several playlists each, as they do.
      std::string curator = std::string(random.pick(kFirstNames)) + " " + random.pick(kLastNames) + " " +
                            std::to_string(i % 900);
      playlists.push_back({{"id", "pl-" + std::to_string(i)},
                           {"name", name},
                           {"curator", curator},
                           {"followers", random.next() % 100000},
                           {"notes", "researched"}});
      f.playlistNames.push_back(name);
    }
    // The entries list is left empty, so the stored workspace offers only songs and playlists.
    f.state = nlohmann::json{{"songs", songs}, {"playlists", playlists}, {"entries", nlohmann::json::array()}}.dump();

    const char* const kSenders[] = {"receipts@groover.co", "noreply@mail.submithub.com", "curator@example.org",
                                    "team@one-submit.com", "Someone <x@example.net>"};
    const char* const kPhrases[] = {"Your submission was received and your track is now under review.",
                                    "We added your song to the playlist this week.",
                                    "Unfortunately we passed on this one, best of luck.",
                                    "Thanks for reaching out, we will listen soon."};
    nlohmann::json mails = nlohmann::json::array();
    for (int i = 0; i < kMails; ++i) {
      // Each mail names a song and a playlist that exist in the workspace, so every text contains
      // at least one title and one playlist name. The title stands in the subject as well.
      const std::string song = f.songTitles[random.next() % kSongs];
      const std::string playlist = f.playlistNames[random.next() % kPlaylists];
      std::string snippet = std::string(random.pick(kPhrases)) + " About \"" + song + "\" for " + playlist + ". ";
      while (snippet.size() < 560) snippet += std::string(random.pick(kWords)) + " ";
      mails.push_back({{"id", "evt-" + std::to_string(i)},
                       {"sender", random.pick(kSenders)},
                       {"subject", "Re: " + song},
                       {"snippet", snippet},
                       {"category", i == 0 ? "verification" : ""}});
    }
    f.answer = nlohmann::json{{"events", mails}}.dump();
    // Longer snippets or more mails could push the answer past the client's limit; this stops the
    // run instead of measuring an answer of that size. The exception leaves the static unbuilt.
    if (f.answer.size() > kServiceAnswerLimitBytes) throw std::runtime_error("answer over 1 MiB");
    // Every tenth mail was acknowledged already; the rest of the list is old.
    for (int i = 0; i < kAcked; ++i) {
      // Ids evt-0, evt-10 and so on up to evt-990 make 100 matches, the verification mail among
      // them. The other 2,900 begin with "old-" and match no mail.
      f.acked.push_back(i % 10 == 0 && i < kMails ? "evt-" + std::to_string(i) : "old-" + std::to_string(i));
    }
    return f;
  }();
  return built;
}

// The callback fills the list through its reference while the answer is decoded. A failed read
// becomes an exception, so a benchmark cannot go on with a partial list.
std::vector<InboxMail> readAnswer(const std::string& answer) {
  std::vector<InboxMail> mails;
  Status read = decodeServiceAnswer(answer, false, [&](wire::JsonCursor& c) { return readMailList(c, mails); });
  if (!read) throw std::runtime_error(read.error().message());
  return mails;
}

// The whole path after the fetch: read, filter, classify, encode.
void BM_EventsAfterFetch(benchmark::State& state) {
  const Fixture& f = fixture();
  // Copied once before the loop, so the copy is not timed.
  const std::optional<std::vector<std::string>> acked = f.acked;
  std::size_t events = 0;
  for (auto _ : state) {
    // Decoding sits inside the loop because reading the answer is part of the measured path.
    const auto mails = readAnswer(f.answer);
    const InboxBatch batch = classifyInbox(mails, acked, f.state, "2026-01-01T00:00:00Z");
    std::string reply = encodeEventsReply(batch.events);
    // Kept outside the loop's scope for the counter below, which reports the count of the last
    // pass.
    events = batch.events.size();
    benchmark::DoNotOptimize(reply.data());
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["answer_bytes"] = static_cast<double>(f.answer.size());
}
BENCHMARK(BM_EventsAfterFetch)->Unit(benchmark::kMillisecond);

// Classification alone (the workspace read and matched once per fetch).
void BM_ClassifyOnly(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::optional<std::vector<std::string>> acked = f.acked;
  // Decoded once ahead of the loop. The gap between this benchmark and BM_EventsAfterFetch is thus
  // mainly reading the answer and encoding the reply.
  const auto mails = readAnswer(f.answer);
  for (auto _ : state) {
    const InboxBatch batch = classifyInbox(mails, acked, f.state, "2026-01-01T00:00:00Z");
    benchmark::DoNotOptimize(batch.events.data());
  }
}
BENCHMARK(BM_ClassifyOnly)->Unit(benchmark::kMillisecond);

// For comparison only: the name-by-name substring scan the matcher replaces
// (every mail text searched for every song title and playlist name).
void BM_NameByNameScanForComparison(benchmark::State& state) {
  const Fixture& f = fixture();
  const auto mails = readAnswer(f.answer);
  // All 7,500 names are trimmed and lower-cased once before timing, while each mail's text is
  // lower-cased inside the loop on every pass.
  std::vector<std::string> names;
  for (const auto& title : f.songTitles) names.push_back(lowerCaseText(trimUnicodeSpace(title)));
  for (const auto& name : f.playlistNames) names.push_back(lowerCaseText(trimUnicodeSpace(name)));
  std::size_t found = 0;
  for (auto _ : state) {
    for (const auto& mail : mails) {
      // The line break keeps a name from matching across the end of the subject and the start of
      // the snippet, since no name contains one.
      const std::string text = lowerCaseText(mail.subject + "\n" + mail.snippet);
      // The comparison adds 0 or 1. One pass makes 1,000 times 7,500, or 7.5 million, searches,
      // and none stops at a first match.
      for (const auto& name : names) found += text.find(name) != std::string::npos;
    }
  }
  // Using the total keeps the compiler from dropping the searches as unused work.
  benchmark::DoNotOptimize(found);
}
// Three fixed passes replace the library's own choice of iteration count, which bounds how long
// this scan runs.
BENCHMARK(BM_NameByNameScanForComparison)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tw

// Supplies main(), so this source must be linked as a program of its own.
BENCHMARK_MAIN();
