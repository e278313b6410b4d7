#pragma once
// The JSON wire form of the local API and of the stored record:
//  - compact: no spaces, no indentation;
//  - object keys of built values in ascending byte order at every level;
//  - in strings "<", ">", "&", U+2028 and U+2029 written as \u escapes,
//    invalid UTF-8 written as U+FFFD;
//  - a stored raw value re-emitted compacted with its own member order and
//    its own number text.
// Reading is done by JsonCursor, a validating pull reader over the input
// text that can hand back the raw text of any value.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tw::wire {

// Appends a JSON string literal (quotes included) for UTF-8 text.
void appendString(std::string& out, std::string_view text);

// Appends the compact wire form of a built value. nlohmann::json keeps object
// keys in a sorted map, which gives the byte order the wire form needs.
void appendValue(std::string& out, const nlohmann::json& value);

// The compact wire form of a built value, without a trailing line feed.
std::string encode(const nlohmann::json& value);

// Validates one JSON text (surrounding whitespace allowed) and appends it
// compacted, member order and number text kept, strings re-escaped as above.
Status appendCompacted(std::string& out, std::string_view rawJson);

// Appends wire-form JSON text with each character beyond ASCII written as a
// \u escape (a pair of them beyond U+FFFF): the same value, in text that is
// ASCII throughout, which a browser turns into a string several times
// faster. Such characters stand only inside strings, where an escape means
// the same; a byte that is not UTF-8 becomes U+FFFD, as the wire form has it.
void appendAsciiOnly(std::string& out, std::string_view wireJson);

// Letter-case-insensitive key comparison (Unicode case folding as utf8proc
// does it, which folds fully: "ß" matches "ss").
bool keysMatchIgnoringCase(std::string_view a, std::string_view b);

enum class Kind { null, boolean, number, string, array, object };

// A validating pull reader. Errors carry short parser texts such as
// "invalid character 'x' looking for beginning of value" or
// "unexpected end of JSON input". After an error the cursor must not be used.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text);
  ~JsonCursor();

  // Kind of the next value, after skipping whitespace.
  Result<Kind> peek();

  Status readNull();
  Result<bool> readBool();
  // The number's text exactly as written (validated against the JSON grammar).
  Result<std::string_view> readNumber();
  // A whole-number value that fits in a signed 64-bit integer ("1.0", "1e2"
  // and out-of-range numbers fail).
  Result<std::int64_t> readInt64();
  // The unescaped UTF-8 text of a string (invalid UTF-8 becomes U+FFFD).
  Result<std::string> readString();
  // The same into `target`, whose memory takes text that needs no decoding;
  // a failure leaves it as it was.
  Status readString(std::string& target);

  // Objects: beginObject, then nextMember until it answers false.
  Status beginObject();
  Result<bool> nextMember(std::string& key);
  // The same, without copying a key that needs no decoding: `key` views the
  // input text only when the key is printable ASCII written as it stands
  // (so a reader may take such a key as ASCII unseen), and `scratch`
  // otherwise. Valid until the next call.
  Result<bool> nextMember(std::string& scratch, std::string_view& key);
  // The same, stepping over (validated, and compacted when compacting)
  // every member whose key `wanted` turns down; `wanted` sees the key as
  // `key` would.
  Result<bool> nextMember(std::string& scratch, std::string_view& key,
                          const std::function<bool(std::string_view)>& wanted);
  // Arrays: beginArray, then nextElement until it answers false.
  Status beginArray();
  Result<bool> nextElement();

  // Skips one whole value; `raw` (when given) receives its exact input text.
  Status skipValue(std::string_view* raw = nullptr);

  // Reads one value like skipValue and, in the same pass, appends its
  // compacted wire form (as appendCompacted writes it) to `out`. On error
  // `out` is left as it was.
  Status compactValue(std::string& out, std::string_view* raw = nullptr);

  // Like compactValue, while `read` reads the same value through this
  // cursor: a reader that picks a few fields out of a large value gets them
  // in the very pass that validates and compacts it. When `read` fails on a
  // value that is valid JSON, its error goes to `readOutcome` and the value
  // is compacted all the same; the call fails only where compactValue would.
  Status compactValueWhileReading(std::string& out, std::string_view* raw,
                                  const std::function<Status(JsonCursor&)>& read,
                                  Status& readOutcome);

  // Succeeds when only whitespace is left; otherwise the error
  // "unexpected trailing data" (a second value, stray characters).
  Status expectEnd();

  // Byte offset of the next unread character.
  std::size_t offset() const;

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  // One entry per open container: its kind and whether a member/element was
  // already read.
  std::string stack_;
  // Where everything read goes in compact form, during
  // compactValueWhileReading.
  class Echo;
  std::unique_ptr<Echo> echo_;

  template <class Step>
  bool withOutput(Step step);
  // Echoes the punctuation byte just before `at`.
  void echoByteBefore(std::size_t at);
  // The string literal at the cursor, decoded and echoed in its wire form.
  // `text` views the input when nothing in it is escaped, and `scratch`
  // otherwise.
  Status readStringLiteral(std::string& scratch, std::string_view& text);
};

}  // namespace tw::wire
