#pragma once
// Reading JSON objects into fixed fields the way every decoder of the
// program does: a key matches a field exactly or, failing that, without
// regard to letter case; keys that match no field are skipped; a value of the
// wrong type is an error; null leaves a field as it was.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "wire/json_wire.h"

namespace tw {

struct JsonField {
  std::string_view name;
  std::function<Status(wire::JsonCursor&)> read;
};

// Reads an object, or null (which fills nothing), member by member.
Status readObjectFields(wire::JsonCursor& cursor,
                        std::initializer_list<JsonField> fields);

// Fails with "expected an object" unless the next value is an object or null;
// reads nothing.
Status requireObjectOrNull(wire::JsonCursor& cursor);

// An array whose elements are objects or null, or null itself (nullopt).
// Each element is read by readElement into a fresh Element; a null element
// reads as a record with every field empty.
template <class Element, class ReadElement>
Status readObjectListOrNull(wire::JsonCursor& cursor, std::optional<std::vector<Element>>& target,
                            ReadElement readElement) {
  auto kind = cursor.peek();
  if (!kind) return kind.error();
  if (*kind == wire::Kind::null) {
    target.reset();
    return cursor.readNull();
  }
  TW_TRY(cursor.beginArray());
  std::vector<Element> elements;
  for (;;) {
    auto more = cursor.nextElement();
    if (!more) return more.error();
    if (!*more) break;
    TW_TRY(requireObjectOrNull(cursor));
    Element element;
    TW_TRY(readElement(cursor, element));
    elements.push_back(std::move(element));
  }
  target = std::move(elements);
  return {};
}

// Field readers for the common shapes; null leaves the target unchanged.
Status readTextOrNull(wire::JsonCursor& cursor, std::string& target);
Status readInt64OrNull(wire::JsonCursor& cursor, std::int64_t& target);
// An array of text (null elements read as "") or null, which gives nullopt.
Status readTextListOrNull(wire::JsonCursor& cursor,
                          std::optional<std::vector<std::string>>& target);

}  // namespace tw
