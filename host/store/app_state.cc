/*
 * Reads the workspace JSON into a small view of songs, playlists and entries. Each list has a
 * callback for its key, which in turn has callbacks for the fields of one element, all moving the
 * same cursor forward. The first error ends the reading and no partial view is returned.
 */
#include "host/store/app_state.h"

#include "wire/json_fields.h"
#include "wire/json_wire.h"

namespace tw {

// Reads a complete document: text left after the value, as in "{} x", is an error. readAppState
// lacks this end check, so it can also read a state that sits inside a larger document.
Result<AppState> parseAppState(std::string_view stateJson) {
  wire::JsonCursor cursor(stateJson);
  TW_TRY_ASSIGN(AppState view, readAppState(cursor));
  TW_TRY(cursor.expectEnd());
  return view;
}

Result<AppState> readAppState(wire::JsonCursor& cursor) {
  AppState view;
  // Checks the kind first, so a state such as [] or 5 is refused before any field is looked at.
  TW_TRY(requireObjectOrNull(cursor));
  Status read = readObjectFields(
      cursor,
      {
          {"songs",
           [&](wire::JsonCursor& c) {
             // An empty array gives an empty list, which callers can tell from the nullopt of a
             // missing key.
             return readObjectListOrNull(c, view.songs, [](wire::JsonCursor& r, AppSong& song) {
               return readObjectFields(
                   r, {
                          {"id", [&](wire::JsonCursor& f) { return readTextOrNull(f, song.id); }},
                          {"title", [&](wire::JsonCursor& f) { return readTextOrNull(f, song.title); }},
                      });
             });
           }},
          {"playlists",
           [&](wire::JsonCursor& c) {
             return readObjectListOrNull(c, view.playlists, [](wire::JsonCursor& r, AppPlaylist& playlist) {
               return readObjectFields(
                   r, {
                          {"id", [&](wire::JsonCursor& f) { return readTextOrNull(f, playlist.id); }},
                          {"name", [&](wire::JsonCursor& f) { return readTextOrNull(f, playlist.name); }},
                          {"curator", [&](wire::JsonCursor& f) { return readTextOrNull(f, playlist.curator); }},
                      });
             });
           }},
          // Entries carry no JSON names of their own: the page's "id",
          // "songId" and "playlistId" reach them through the case-insensitive
          // match.
          {"entries",
           [&](wire::JsonCursor& c) {
             return readObjectListOrNull(c, view.entries, [](wire::JsonCursor& r, AppEntry& entry) {
               return readObjectFields(
                   r, {
                          {"ID", [&](wire::JsonCursor& f) { return readTextOrNull(f, entry.id); }},
                          {"SongID", [&](wire::JsonCursor& f) { return readTextOrNull(f, entry.songId); }},
                          {"PlaylistID", [&](wire::JsonCursor& f) { return readTextOrNull(f, entry.playlistId); }},
                      });
             });
           }},
      });
  // The view may be half filled at this point; returning the error drops it.
  if (!read) return read.error();
  return view;
}

}  // namespace tw
