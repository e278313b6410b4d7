/*
 * Converts the stored record to JSON text and back. Encoding goes through recordPieces, which
 * builds the text around the workspace and only views the workspace itself; encodeRecord then
 * joins the three pieces. Parsing moves one cursor through the top-level object and hands each
 * known key to a small reader that fills one field. A key written on one side needs its reader on
 * the other, and toHex and fromHex must stay inverses.
 */
#include "host/store/persistent_record.h"

#include "wire/json_fields.h"
#include "wire/json_wire.h"

namespace tw {
namespace {

std::string toHex(std::string_view bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // The unsigned type matters: 0xAF must split into 10 and 15 to give "af", where a signed char
  // could yield a negative index.
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xf];
  }
  return hex;
}

// The length check keeps both digit indexes in range: 32 bytes need exactly 64 characters. `out`
// is assigned only after all digits have passed, so a failure leaves it unchanged.
Status fromHex(std::string_view hex, std::size_t bytes, std::string& out) {
  if (hex.size() != 2 * bytes) return Error("expected " + std::to_string(bytes) + " bytes in hex");
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string value(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) {
    const int high = digit(hex[2 * i]);
    const int low = digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return Error("expected lowercase hex");
    value[i] = static_cast<char>(high * 16 + low);
  }
  out = std::move(value);
  return {};
}

Status readHexOrNull(wire::JsonCursor& cursor, std::size_t bytes, std::string& target) {
  std::string hex;
  TW_TRY(readTextOrNull(cursor, hex));
  return fromHex(hex, bytes, target);
}

Status readUint64OrNull(wire::JsonCursor& cursor, std::uint64_t& target) {
  std::int64_t value = 0;
  TW_TRY(readInt64OrNull(cursor, value));
  // This must precede the cast, which would turn -1 into 18446744073709551615.
  if (value < 0) return Error("expected a count of zero or more");
  target = static_cast<std::uint64_t>(value);
  return {};
}

Status readBackupSettings(wire::JsonCursor& cursor, std::optional<BackupSettings>& target) {
  auto kind = cursor.peek();
  if (!kind) return kind.error();
  if (*kind == wire::Kind::null) {
    target.reset();
    return cursor.readNull();
  }
  // Filled apart from `target`, which is replaced only once the whole object has been read and
  // checked.
  BackupSettings backup;
  TW_TRY(readObjectFields(
      cursor, {
                  {"folder", [&](wire::JsonCursor& c) { return readTextOrNull(c, backup.folder); }},
                  {"key", [&](wire::JsonCursor& c) { return readHexOrNull(c, 32, backup.key); }},
                  {"mem_limit", [&](wire::JsonCursor& c) { return readUint64OrNull(c, backup.memLimitBytes); }},
                  {"ops_limit", [&](wire::JsonCursor& c) { return readUint64OrNull(c, backup.opsLimit); }},
                  {"salt", [&](wire::JsonCursor& c) { return readHexOrNull(c, 16, backup.salt); }},
              }));
  // The hex readers accept only full-length values, so an empty one here means its key was absent.
  // A missing folder or limit passes and keeps its default.
  if (backup.key.empty() || backup.salt.empty()) return Error("backup settings without their key");
  target = std::move(backup);
  return {};
}

}  // namespace

RecordPieces recordPieces(const PersistentRecord& record) {
  return recordPieces(record, record.state, record.rev);
}

// `state` is copied into the text unescaped, so it must already be valid JSON. The result only
// views it: the caller keeps those bytes alive and unchanged while the pieces are in use.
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
  // No list and an empty list stay distinct: null for the first, [] for the second.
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
  if (record.backup) {
    // Binary values as hex: the record is JSON text throughout.
    const BackupSettings& backup = *record.backup;
    out += ",\"backup\":{\"folder\":";
    wire::appendString(out, backup.folder);
    out += ",\"key\":";
    wire::appendString(out, toHex(backup.key));
    out += ",\"mem_limit\":";
    out += std::to_string(backup.memLimitBytes);
    out += ",\"ops_limit\":";
    out += std::to_string(backup.opsLimit);
    out += ",\"salt\":";
    wire::appendString(out, toHex(backup.salt));
    out += '}';
  }
  out += '}';
  return pieces;
}

std::string encodeRecord(const PersistentRecord& record) {
  RecordPieces pieces = recordPieces(record);
  std::string out;
  out.reserve(pieces.size());
  // The views point into `pieces`, which therefore has to be a named local that outlives the loop.
  for (std::string_view piece : pieces.views()) out += piece;
  return out;
}

namespace {

// Takes the value's raw text without decoding it, then compacts it into a string of its own, which
// recordPieces can later insert as it stands.
Status readRawState(wire::JsonCursor& cursor, std::string& state) {
  std::string_view raw;
  TW_TRY(cursor.skipValue(&raw));
  std::string compacted;
  TW_TRY(wire::appendCompacted(compacted, raw));
  state = std::move(compacted);
  return {};
}

}  // namespace

// Keys absent from the text leave the record's defaults: state "null", revision 0, no acknowledged
// list and no backup.
Result<PersistentRecord> parseRecord(std::string_view json) {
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
          {"backup", [&](wire::JsonCursor& c) { return readBackupSettings(c, record.backup); }},
      });
  if (!read) return read.error();
  // Text after the closing brace makes the whole record an error.
  TW_TRY(cursor.expectEnd());
  return record;
}

}  // namespace tw
