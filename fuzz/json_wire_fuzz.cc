// The JSON module's entry points on arbitrary bytes: the pull reader walked
// value by value, compaction, and the case-insensitive key match. Besides
// "no crash, no undefined behaviour", it checks properties a fault would
// break: compacting is idempotent, and the reader and the compactor agree
// on what is valid.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wire/json_wire.h"

namespace {

// Walks one value with the pull reader, the way decoders read fields.
bool walk(tw::wire::JsonCursor& cursor, int depth) {
  if (depth > 64) return cursor.skipValue().ok();
  auto kind = cursor.peek();
  if (!kind) return false;
  switch (*kind) {
    case tw::wire::Kind::null: return cursor.readNull().ok();
    case tw::wire::Kind::boolean: return cursor.readBool().ok();
    case tw::wire::Kind::number:
      if (depth % 2 == 0) return cursor.readNumber().ok();
      return cursor.readInt64().ok() || true;
    case tw::wire::Kind::string: return cursor.readString().ok();
    case tw::wire::Kind::array: {
      if (!cursor.beginArray().ok()) return false;
      for (;;) {
        auto more = cursor.nextElement();
        if (!more) return false;
        if (!*more) return true;
        if (!walk(cursor, depth + 1)) return false;
      }
    }
    case tw::wire::Kind::object: {
      if (!cursor.beginObject().ok()) return false;
      std::string key;
      if (depth % 2 == 0) {
        for (;;) {
          auto more = cursor.nextMember(key);
          if (!more) return false;
          if (!*more) return true;
          (void)tw::wire::keysMatchIgnoringCase(key, "state");
          if (!walk(cursor, depth + 1)) return false;
        }
      }
      // As field readers do: members whose key is of odd length are stepped
      // over inside the cursor.
      std::string_view keyText;
      for (;;) {
        auto more = cursor.nextMember(key, keyText, [](std::string_view k) { return k.size() % 2 == 0; });
        if (!more) return false;
        if (!*more) return true;
        if (!walk(cursor, depth + 1)) return false;
      }
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string compacted;
  const bool valid = tw::wire::appendCompacted(compacted, input).ok();
  if (valid) {
    // Compacting what was compacted changes nothing.
    std::string again;
    if (!tw::wire::appendCompacted(again, compacted).ok() || again != compacted) std::abort();
  } else if (!compacted.empty()) {
    // On error the output is left as it was.
    std::abort();
  }

  {
    tw::wire::JsonCursor cursor(input);
    std::string out;
    std::string_view raw;
    const bool ok = cursor.compactValue(out, &raw).ok() && cursor.expectEnd().ok();
    if (ok != valid) std::abort();
    if (ok && out != compacted) std::abort();
  }
  {
    tw::wire::JsonCursor cursor(input);
    (void)(walk(cursor, 0) && cursor.expectEnd().ok());
  }
  {
    // A reader that walks the value as it is compacted changes nothing of
    // what compaction gives, whether or not the reader gets through.
    tw::wire::JsonCursor cursor(input);
    std::string out;
    tw::Status outcome;
    const bool ok = cursor
                        .compactValueWhileReading(
                            out, nullptr,
                            [](tw::wire::JsonCursor& value) -> tw::Status {
                              if (!walk(value, 0)) return tw::Error("not walked");
                              return {};
                            },
                            outcome)
                        .ok() &&
                    cursor.expectEnd().ok();
    if (ok != valid) std::abort();
    if (ok && out != compacted) std::abort();
  }
  {
    const std::size_t half = size / 2;
    (void)tw::wire::keysMatchIgnoringCase(input.substr(0, half), input.substr(half));
  }
  return 0;
}
