/*
 * Turns the state's JSON text into an AppState holding songs, playlists and entries. One cursor
 * moves through the text once: parseAppState pairs field names with readers, each list field goes
 * through readRecords, and that hands every element to a reader that fills one record's text
 * fields. The first error ends the parse and is returned in place of the state, so a caller never
 * receives a half-filled one.
 */
#include "host/app_state.h"

#include "host/json_fields.h"
#include "wire/json_wire.h"

namespace tw {
namespace {

// Reads an array (or null) whose elements are objects or null; null
// elements count as records with every field empty.
template <class Record, class ReadRecord>
Status readRecords(wire::JsonCursor& cursor,
                   std::optional<std::vector<Record>>& target,
                   ReadRecord readRecord) {
  auto kind = cursor.peek();
  if (!kind) return kind.error();
  // A null list leaves the target unset, while [] sets it to a list without records, so the two
  // stay distinguishable.
  if (*kind == wire::Kind::null) {
    target.reset();
    return cursor.readNull();
  }
  if (*kind != wire::Kind::array) return Error("expected an array");
  TW_TRY(cursor.beginArray());
  // Records gather here and reach the target only after the array has ended, so a bad element
  // leaves the target as it was.
  std::vector<Record> records;
  for (;;) {
    auto more = cursor.nextElement();
    if (!more) return more.error();
    if (!*more) break;
    auto element = cursor.peek();
    if (!element) return element.error();
    if (*element != wire::Kind::object && *element != wire::Kind::null) {
      return Error("expected an object");
    }
    Record record;
    TW_TRY(readRecord(cursor, record));
    records.push_back(std::move(record));
  }
  target = std::move(records);
  return {};
}

// Only peeks, so the cursor still stands before the value and readObjectFields can read it
// afterwards. A top-level array or number is refused here.
Status requireObjectOrNull(wire::JsonCursor& cursor) {
  auto kind = cursor.peek();
  if (!kind) return kind.error();
  if (*kind != wire::Kind::object && *kind != wire::Kind::null) {
    return Error("expected an object");
  }
  return {};
}

}  // namespace

Result<AppState> parseAppState(std::string_view stateJson) {
  AppState view;
  wire::JsonCursor cursor(stateJson);
  TW_TRY(requireObjectOrNull(cursor));
  Status read = readObjectFields(
      cursor,
      {
          {"songs",
           [&](wire::JsonCursor& c) {
             // The inner field table is built anew for each element, because its readers capture
             // that element's record by reference.
             return readRecords(c, view.songs, [](wire::JsonCursor& r, AppSong& song) {
               return readObjectFields(
                   r, {
                          {"id", [&](wire::JsonCursor& f) { return readTextOrNull(f, song.id); }},
                          {"title", [&](wire::JsonCursor& f) { return readTextOrNull(f, song.title); }},
                      });
             });
           }},
          {"playlists",
           [&](wire::JsonCursor& c) {
             return readRecords(c, view.playlists, [](wire::JsonCursor& r, AppPlaylist& playlist) {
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
             return readRecords(c, view.entries, [](wire::JsonCursor& r, AppEntry& entry) {
               return readObjectFields(
                   r, {
                          {"ID", [&](wire::JsonCursor& f) { return readTextOrNull(f, entry.id); }},
                          {"SongID", [&](wire::JsonCursor& f) { return readTextOrNull(f, entry.songId); }},
                          {"PlaylistID", [&](wire::JsonCursor& f) { return readTextOrNull(f, entry.playlistId); }},
                      });
             });
           }},
      });
  if (!read) return read.error();
  // Text left after the top-level value fails the parse, so "{} {}" is not accepted as its first
  // object.
  TW_TRY(cursor.expectEnd());
  return view;
}

}  // namespace tw
