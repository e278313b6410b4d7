/*
 * Builds workspace documents as compact JSON text, filled with pseudo-random records. Both public
 * builders start a fresh generator and an empty frame, append records to the frame's lists and
 * dump the whole; one fills fixed counts, the other stops at a byte limit. The record helpers take
 * the generator by reference, so each draw moves on one shared sequence, and adding a draw changes
 * the text that follows it. Records point at each other through ids made from their index, so an
 * id prefix has to change in every helper that writes it.
 */
#include "bench/host/workspace_document.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::bench {
namespace {

using Json = nlohmann::ordered_json;

// Both builders keep to these caps. The playlist cap is a multiple of the song cap, which the
// pairing in largestWorkspaceDocument has to allow for.
constexpr std::size_t kMaxSongs = 500;
constexpr std::size_t kMaxPlaylists = 7000;
constexpr std::size_t kMaxEntries = 15000;

constexpr std::string_view kStatuses[] = {"saved", "submitted", "accepted", "declined",
                                          "followup"};
constexpr std::string_view kPlatforms[] = {"Groover", "One Submit", "Direct", "Other",
                                           "Spotify"};

// A linear congruential generator. It relies on unsigned arithmetic, where the product wraps
// modulo 2^32.
class Seeded {
 public:
  // The shift drops the low eight bits, which repeat fastest in such a generator, and leaves
  // values from 0 to 16,777,215.
  std::uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  // Gives 0 to n - 1. n must not be zero, since it is the divisor.
  std::uint32_t below(std::uint32_t n) { return next() % n; }

 private:
  // Each builder makes its own Seeded, so both draw from the start of the same sequence.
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
  // Stops at the first word that reaches the length, so the text may run past it: for 8, "mix" is
  // followed by another word while "playlist" stands alone. The length counts bytes before JSON
  // escaping, so the dumped text can be longer.
  while (text.size() < length) {
    if (!text.empty()) text += ' ';
    text += kWords[random.below(std::size(kWords))];
  }
  return text;
}

// Days stop at 28 so that the date exists in every month. Ten characters and the closing null fill
// the buffer exactly.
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
  // The count, 1 to 4, is drawn once in the loop's first clause; drawn in the condition, it would
  // change on each turn.
  for (std::uint32_t g = 0, count = 1 + random.below(4); g < count; ++g) {
    genres.push_back(prose(random, 8));
  }
  // A braced list is evaluated left to right, so these fields draw in the order written. The cost
  // is null about one time in three and otherwise takes a second draw for 0 to 39; the rate runs
  // from 0 to 99.99 in hundredths.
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

// The last two parameters are the counts to choose from and must be at least 1, because below()
// divides by them. With 3 songs the songId is song_0, song_1 or song_2.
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

// A follower history of `figures` daily figures ending on 2026-06-30, as
// the page keeps it: {"date","followers","source"}, oldest first.
Json followerHistory(Seeded& random, std::size_t figures) {
  Json history = Json::array();
  std::uint32_t followers = 1000 + random.below(200000);
  for (std::size_t day = 0; day < figures; ++day) {
    // Sixty days back from the end of June: May and June.
    const std::size_t back = figures - 1 - day;
    char date[11];
    // Going back 0 days gives 06-30, 29 gives 06-01, 30 gives 05-31 and 59 gives 05-02. The
    // formula knows two months only, so it holds for at most 61 figures, the oldest being 05-01.
    std::snprintf(date, sizeof date, "2026-%02zu-%02zu", back < 30 ? std::size_t{6} : std::size_t{5},
                  back < 30 ? 30 - back : 31 - (back - 30));
    // Adds 0 to 399 a day, so a history never falls.
    followers += random.below(400);
    history.push_back(Json{{"date", date}, {"followers", followers}, {"source", "search"}});
  }
  return history;
}

// An entry as the tracker keeps it once it has been pitched: the pitch as
// sent, a note, a follow-up date.
Json pitchedEntry(Seeded& random, std::size_t n, std::size_t song, std::size_t playlist) {
  // Counts of 1 make entry() pick song_0 and pl_0, which the caller's choice overwrites at once.
  // An ordered_json leaves an overwritten key in its place and puts new keys at the end.
  Json record = entry(random, n, 1, 1);
  record["songId"] = "song_" + std::to_string(song);
  record["playlistId"] = "pl_" + std::to_string(playlist);
  record.erase("note");
  record["playlistUrl"] = "https://open.spotify.com/playlist/" + std::to_string(random.next());
  record["notes"] = prose(random, 60);
  record["customPitch"] = prose(random, 1000);
  record["followedUp"] = isoDate(random);
  return record;
}

Json queueRecord(Seeded& random, std::size_t n) {
  // The fingerprint is a JSON array held as a string, so the dump escapes its quotes. The entryId
  // reuses n, so it names a real entry only while there are at least as many entries as queue
  // records.
  return Json{{"key", "q_" + std::to_string(n)},
              {"fingerprint", "[\"inbox\",\"evt_" + std::to_string(random.next()) + "\"]"},
              {"eventId", "evt_" + std::to_string(random.next())},
              {"entryId", "e_" + std::to_string(n)},
              {"issue", "No matching submission"},
              {"status", kStatuses[random.below(std::size(kStatuses))]},
              {"source", "curator" + std::to_string(n) + "@example.org"},
              {"message", prose(random, 400)},
              {"playlistUrl", ""},
              {"timestamp", "2026-06-30T10:00:00Z"},
              {"label", "Late Night Drive vol. " + std::to_string(n)}};
}

// The workspace's frame, every list empty.
Json emptyWorkspace() {
  // The active song and the selection name the first song and playlist that the builders add
  // later.
  return Json{{"schema", 2},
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
}

}  // namespace

std::string largestWorkspaceDocument() {
  // The page's own caps: its count limits, a review queue of 250 and 3,000
  // handled replies, and 15,000 follower figures across the workspace, here
  // sixty each on the first 250 playlists.
  constexpr std::size_t kQueueRecords = 250;
  constexpr std::size_t kProcessedEvents = 3000;
  constexpr std::size_t kHistoryFigures = 15000;
  constexpr std::size_t kFiguresPerPlaylist = 60;
  Seeded random;
  Json state = emptyWorkspace();
  for (std::size_t n = 0; n < kMaxSongs; ++n) {
    Json record = song(random, n);
    record["releaseDate"] = isoDate(random);
    state["songs"].push_back(std::move(record));
  }
  for (std::size_t n = 0; n < kMaxPlaylists; ++n) {
    Json record = playlist(random, n);
    if (n < kHistoryFigures / kFiguresPerPlaylist) {
      record["followerHistory"] = followerHistory(random, kFiguresPerPlaylist);
    }
    state["playlists"].push_back(std::move(record));
  }
  // Every song with every playlist at most once: the song moves on by one
  // each time the playlists come round again.
  for (std::size_t n = 0; n < kMaxEntries; ++n) {
    // 7,000 is a multiple of 500, so n % 500 alone would repeat pairs: n = 0 and n = 7,000 would
    // both give song 0 with playlist 0. With n / 7,000 added, n = 7,000 gives song 1 and n =
    // 14,000 song 2, each with playlist 0.
    state["entries"].push_back(
        pitchedEntry(random, n, (n + n / kMaxPlaylists) % kMaxSongs, n % kMaxPlaylists));
  }
  for (std::size_t n = 0; n < kQueueRecords; ++n) state["autoQueue"].push_back(queueRecord(random, n));
  for (std::size_t n = 0; n < kProcessedEvents; ++n) {
    state["processedEvents"].push_back("[\"inbox\",\"evt_" + std::to_string(random.next()) + "\"]");
  }
  return state.dump();
}

std::string workspaceDocument(std::size_t maxBytes) {
  Seeded random;
  Json state = emptyWorkspace();
  // These references stay valid only while no key is added to the state: an ordered_json object
  // keeps its members in a vector, which may move them when it grows. All three keys come from
  // emptyWorkspace, so the lookups insert nothing.
  Json& songs = state["songs"];
  Json& playlists = state["playlists"];
  Json& entries = state["entries"];
  // The limit covers the frame too, so it must be at least the frame's own size.
  std::size_t bytes = state.dump().size();

  // Grows in the mix of a busy workspace: one song per dozen playlists and
  // two entries per playlist, until the next record would pass the limit.
  for (std::size_t round = 0;; ++round) {
    Json next;
    Json* list = nullptr;
    // Round 0 adds a song and round 1 a playlist, so entry() in round 2 has both to choose from.
    // Rounds 0 to 47 give 3 songs, 15 playlists and 30 entries; round 16 suits the first two tests
    // and goes to the song. A full list leaves its turn to a later branch.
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
      // Reached once the entries are full, so the loop ends even when the byte limit is never met.
      break;
    }
    // The extra byte is the comma. The first record of a list needs none, so the running count is
    // at most 3 bytes above the real length and never below it.
    const std::size_t added = next.dump().size() + 1;
    if (bytes + added > maxBytes) break;
    bytes += added;
    list->push_back(std::move(next));
  }
  return state.dump();
}

}  // namespace tw::bench
