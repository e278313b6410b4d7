#include "wire/json_fields.h"

#include "common/ascii_text.h"

namespace tw {

namespace {

// A field the key names exactly or, failing that, without regard to case.
// The field names are ASCII, so an ASCII key can only match one of its own
// length, letter for letter: most keys of a workspace match no field, and
// are turned down without the Unicode folding, which is left for the rare
// key that is not ASCII.
const JsonField* fieldFor(std::initializer_list<JsonField> fields, std::string_view key, bool asciiKey) {
  const JsonField* caseless = nullptr;
  for (const auto& field : fields) {
    if (asciiKey && !equalsIgnoringAsciiCase(field.name, key)) continue;
    if (field.name == key) return &field;
    if (caseless == nullptr && (asciiKey || wire::keysMatchIgnoringCase(field.name, key))) caseless = &field;
  }
  return caseless;
}

}  // namespace

Status readObjectFields(wire::JsonCursor& cursor,
                        std::initializer_list<JsonField> fields) {
  TW_TRY_ASSIGN(auto kind, cursor.peek());
  if (kind == wire::Kind::null) return cursor.readNull();
  TW_TRY(cursor.beginObject());
  std::string scratch;
  std::string_view key;
  const JsonField* match = nullptr;
  const std::function<bool(std::string_view)> wanted = [&](std::string_view candidate) {
    // A key that views the input is printable ASCII, as the cursor
    // promises; only one read into `scratch` needs looking at.
    const bool asciiKey = candidate.data() != scratch.data() || isAscii(candidate);
    match = fieldFor(fields, candidate, asciiKey);
    return match != nullptr;
  };
  for (;;) {
    TW_TRY_ASSIGN(auto more, cursor.nextMember(scratch, key, wanted));
    if (!more) return {};
    TW_TRY(match->read(cursor));
  }
}

Status requireObjectOrNull(wire::JsonCursor& cursor) {
  TW_TRY_ASSIGN(auto kind, cursor.peek());
  if (kind != wire::Kind::object && kind != wire::Kind::null) return Error("expected an object");
  return {};
}

Status readTextOrNull(wire::JsonCursor& cursor, std::string& target) {
  TW_TRY_ASSIGN(auto kind, cursor.peek());
  if (kind == wire::Kind::null) return cursor.readNull();
  return cursor.readString(target);
}

Status readInt64OrNull(wire::JsonCursor& cursor, std::int64_t& target) {
  TW_TRY_ASSIGN(auto kind, cursor.peek());
  if (kind == wire::Kind::null) return cursor.readNull();
  TW_TRY_ASSIGN(auto number, cursor.readInt64());
  target = number;
  return {};
}

Status readTextListOrNull(wire::JsonCursor& cursor,
                          std::optional<std::vector<std::string>>& target) {
  TW_TRY_ASSIGN(auto kind, cursor.peek());
  if (kind == wire::Kind::null) {
    target.reset();
    return cursor.readNull();
  }
  TW_TRY(cursor.beginArray());
  std::vector<std::string> list;
  for (;;) {
    TW_TRY_ASSIGN(auto more, cursor.nextElement());
    if (!more) break;
    std::string text;
    TW_TRY(readTextOrNull(cursor, text));
    list.push_back(std::move(text));
  }
  target = std::move(list);
  return {};
}

}  // namespace tw
