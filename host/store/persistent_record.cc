/*
 * Converts the record to its stored JSON and back. Writing leaves the workspace text where it is
 * and builds only the text around it; encodeRecord joins the pieces when one string is wanted.
 * Reading fills a default record key by key.
 */
#include "host/store/persistent_record.h"

#include "wire/json_fields.h"
#include "wire/json_wire.h"

namespace tw {

RecordPieces recordPieces(const PersistentRecord& record) {
  return recordPieces(record, record.state, record.rev);
}

// The account and acked ids come from the record, the state and revision from the arguments. The
// state is only viewed, so its text must outlive the pieces. It goes in unquoted and unchecked, so
// it must already be one JSON value.
RecordPieces recordPieces(const PersistentRecord& record, std::string_view state, std::int64_t rev) {
  RecordPieces pieces;
  pieces.head = "{\"state\":";
  pieces.state = state;
  std::string& out = pieces.tail;
  out += ",\"rev\":";
  out += std::to_string(rev);
  out += ",\"account\":{\"endpoint\":";
  wire::appendString(out, record.account.endpoint);
  out += ",\"token\":";
  wire::appendString(out, record.account.token);
  out += ",\"alias\":";
  wire::appendString(out, record.account.alias);
  out += "},\"acked\":";
  // Keeps an absent list apart from an empty one: nullopt is written as null, an empty vector as
  // [].
  if (!record.acked) {
    out += "null";
  } else {
    out += '[';
    bool first = true;
    for (const auto& id : *record.acked) {
      if (!first) out += ',';
      first = false;
      wire::appendString(out, id);
    }
    out += ']';
  }
  out += '}';
  return pieces;
}

std::string encodeRecord(const PersistentRecord& record) {
  // The views point into this local's head and tail, so it has to live until the loop ends.
  RecordPieces pieces = recordPieces(record);
  std::string out;
  out.reserve(pieces.size());
  for (std::string_view piece : pieces.views()) out += piece;
  return out;
}

namespace {

// Compacts into a separate string first, so a failure leaves the caller's state as it was.
Status readRawState(wire::JsonCursor& cursor, std::string& state) {
  std::string_view raw;
  TW_TRY(cursor.skipValue(&raw));
  std::string compacted;
  TW_TRY(wire::appendCompacted(compacted, raw));
  state = std::move(compacted);
  return {};
}

}  // namespace

Result<PersistentRecord> parseRecord(std::string_view json) {
  // A missing key keeps its default: {"rev":7} gives state "null", revision 7, an empty account
  // and no acked list.
  PersistentRecord record;
  wire::JsonCursor cursor(json);
  Status read = readObjectFields(
      cursor,
      {
          {"state", [&](wire::JsonCursor& c) { return readRawState(c, record.state); }},
          {"rev", [&](wire::JsonCursor& c) { return readInt64OrNull(c, record.rev); }},
          {"account",
           [&](wire::JsonCursor& c) {
             return readObjectFields(
                 c, {
                        {"endpoint", [&](wire::JsonCursor& a) { return readTextOrNull(a, record.account.endpoint); }},
                        {"token", [&](wire::JsonCursor& a) { return readTextOrNull(a, record.account.token); }},
                        {"alias", [&](wire::JsonCursor& a) { return readTextOrNull(a, record.account.alias); }},
                    });
           }},
          {"acked", [&](wire::JsonCursor& c) { return readTextListOrNull(c, record.acked); }},
      });
  if (!read) return read.error();
  TW_TRY(cursor.expectEnd());
  return record;
}

}  // namespace tw
