#include "bench/host/workspace_document.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::bench {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxSongs = 500;
constexpr std::size_t kMaxPlaylists = 7000;
constexpr std::size_t kMaxEntries = 15000;

constexpr std::string_view kStatuses[] = {"saved", "submitted", "accepted", "declined",
                                          "followup"};
constexpr std::string_view kPlatforms[] = {"Groover", "One Submit", "Direct", "Other",
                                           "Spotify"};

class Seeded {
 public:
  std::uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }

 private:
  std::uint32_t state_ = 20240501;
};

// Free text of roughly `length` bytes with the escapes and non-ASCII
// characters that real notes carry.
std::string prose(Seeded& random, std::size_t length) {
  static constexpr std::string_view kWords[] = {
      "curator",  "replied", "\"loved the hook\"", "café",     "follow-up", "indie",
      "dream pop", "playlist", "reach",           "placement", "Zürich",    "weekly",
      "submission", "tempo",   "vocals",           "mix",       "release",   "night\tdrive",
      "音楽",      "—",        "streams",          "a\\b",      "line\nbreak", "pitch"};
  std::string text;
  while (text.size() < length) {
    if (!text.empty()) text += ' ';
    text += kWords[random.below(std::size(kWords))];
  }
  return text;
}

std::string isoDate(Seeded& random) {
  char date[11];
  std::snprintf(date, sizeof date, "2024-%02u-%02u", 1 + random.below(12), 1 + random.below(28));
  return date;
}

Json song(Seeded& random, std::size_t n) {
  const std::string id = "song_" + std::to_string(n);
  return Json{{"id", id},
              {"title", "Midnight Avenue " + std::to_string(n) + " (feat. Ámbar)"},
              {"url", "https://open.spotify.com/track/" + std::to_string(random.next())},
              {"genre", "Melodic rap"},
              {"mood", prose(random, 40)},
              {"about", prose(random, 600)}};
}

Json playlist(Seeded& random, std::size_t n) {
  const std::string id = "pl_" + std::to_string(n);
  Json genres = Json::array();
  for (std::uint32_t g = 0, count = 1 + random.below(4); g < count; ++g) {
    genres.push_back(prose(random, 8));
  }
  return Json{{"id", id},
              {"name", "Late Night Drive vol. " + std::to_string(n)},
              {"curator", "Curator " + std::to_string(random.below(100000))},
              {"platform", kPlatforms[random.below(std::size(kPlatforms))]},
              {"followers", random.below(250000)},
              {"reachLabel", "Reported audience"},
              {"rate", random.below(10000) / 100.0},
              {"rateType", "approval"},
              {"cost", random.below(3) == 0 ? Json(nullptr) : Json(random.below(40))},
              {"genres", std::move(genres)},
              {"focus", prose(random, 90)},
              {"url", "https://submit.example.org/" + id},
              {"spotify", "https://open.spotify.com/playlist/" + std::to_string(random.next())},
              {"country", "DE"},
              {"note", prose(random, 160)},
              {"featured", random.below(10) == 0},
              {"researchConfidence", random.below(101)},
              {"scenarioStreams", nullptr},
              {"redFlag", false},
              {"source", "manual"}};
}

Json entry(Seeded& random, std::size_t n, std::size_t songs, std::size_t playlists) {
  return Json{{"id", "e_" + std::to_string(n)},
              {"songId", "song_" + std::to_string(random.below(static_cast<std::uint32_t>(songs)))},
              {"playlistId", "pl_" + std::to_string(random.below(static_cast<std::uint32_t>(playlists)))},
              {"status", kStatuses[random.below(std::size(kStatuses))]},
              {"sent", isoDate(random)},
              {"spent", random.below(50)},
              {"streams", random.below(100000)},
              {"listeners", random.below(20000)},
              {"note", prose(random, 30)}};
}

}  // namespace

std::string workspaceDocument(std::size_t maxBytes) {
  Seeded random;
  Json state = {{"schema", 2},
                {"artist", "Vero Lanz"},
                {"songs", Json::array()},
                {"activeSong", "song_0"},
                {"playlists", Json::array()},
                {"entries", Json::array()},
                {"payout", 0.003},
                {"selection", "pl_0"},
                {"autoQueue", Json::array()},
                {"processedEvents", Json::array()},
                {"autoEndpoint", ""}};
  Json& songs = state["songs"];
  Json& playlists = state["playlists"];
  Json& entries = state["entries"];
  std::size_t bytes = state.dump().size();

  // Grows in the mix of a busy workspace: one song per dozen playlists and
  // two entries per playlist, until the next record would pass the limit.
  for (std::size_t round = 0;; ++round) {
    Json next;
    Json* list = nullptr;
    if (round % 16 == 0 && songs.size() < kMaxSongs) {
      next = song(random, songs.size());
      list = &songs;
    } else if (round % 3 == 1 && playlists.size() < kMaxPlaylists) {
      next = playlist(random, playlists.size());
      list = &playlists;
    } else if (entries.size() < kMaxEntries && !playlists.empty()) {
      next = entry(random, entries.size(), songs.size(), playlists.size());
      list = &entries;
    } else {
      break;
    }
    const std::size_t added = next.dump().size() + 1;
    if (bytes + added > maxBytes) break;
    bytes += added;
    list->push_back(std::move(next));
  }
  return state.dump();
}

}  // namespace tw::bench
