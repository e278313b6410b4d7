#include "wire/json_fields.h"

#include "common/ascii_text.h"

namespace tw {

Status readObjectFields(wire::JsonCursor& cursor,
                        std::initializer_list<JsonField> fields) {
  TW_TRY_ASSIGN(auto kind, cursor.peek());
  if (kind == wire::Kind::null) return cursor.readNull();
  TW_TRY(cursor.beginObject());
  std::string scratch;
  std::string_view key;
  for (;;) {
    TW_TRY_ASSIGN(auto more, cursor.nextMember(scratch, key));
    if (!more) return {};
    const JsonField* match = nullptr;
    for (const auto& field : fields) {
      if (field.name == key) {
        match = &field;
        break;
      }
    }
    if (match == nullptr) {
      // Most keys of a workspace match no field at all. The field names are
      // ASCII, so an ASCII key can only match one of its own length, letter
      // for letter, and the Unicode folding is left for the rare key that is
      // not ASCII.
      const bool asciiKey = isAscii(key);
      for (const auto& field : fields) {
        if (asciiKey ? equalsIgnoringAsciiCase(field.name, key) : wire::keysMatchIgnoringCase(field.name, key)) {
          match = &field;
          break;
        }
      }
    }
    if (match == nullptr) {
      TW_TRY(cursor.skipValue());
    } else {
      TW_TRY(match->read(cursor));
    }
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
