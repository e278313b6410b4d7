#pragma once
// The server's only reading of the workspace state: songs, playlists and
// entries with the few text fields it checks and matches on.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "wire/json_wire.h"

namespace tw {

struct AppSong {
  std::string id;
  std::string title;
};

struct AppPlaylist {
  std::string id;
  std::string name;
  std::string curator;
};

struct AppEntry {
  std::string id;
  std::string songId;
  std::string playlistId;
};

struct AppState {
  // nullopt when the key is missing or null.
  std::optional<std::vector<AppSong>> songs;
  std::optional<std::vector<AppPlaylist>> playlists;
  std::optional<std::vector<AppEntry>> entries;
};

// Fails when the document is not an object (null reads as an empty view), a
// list is not an array, an element is neither object nor null, or a field
// read here holds something other than text or null.
Result<AppState> parseAppState(std::string_view stateJson);
// The same view of the cursor's next value, which it reads whole.
Result<AppState> readAppState(wire::JsonCursor& cursor);

}  // namespace tw
