/*
 * Walks UTF-8 text by code point to lower-case, count and trim it. Forward walks advance by the
 * length nextCodePoint gives, and the backward walk in trimming uses previousStart, which checks
 * its guess with the same decoder. A byte that does not decode is a step of one, so malformed text
 * cannot stall a loop.
 */
#include "host/text/unicode_text.h"

#include <utf8proc.h>

namespace tw {
namespace {

struct CodePoint {
  utf8proc_int32_t value;  // -1 for a byte that is not UTF-8
  std::size_t length;
};

CodePoint nextCodePoint(std::string_view text, std::size_t at) {
  utf8proc_int32_t value = -1;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + at;
  const utf8proc_ssize_t length = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - at), &value);
  if (length <= 0) return {-1, 1};
  return {value, static_cast<std::size_t>(length)};
}

bool isUnicodeSpace(utf8proc_int32_t c) {
  if (c < 0) return false;
  // These are control characters by category, so the separator categories below would miss them.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  const utf8proc_category_t category = utf8proc_category(c);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

// Where the code point that ends at `end` begins; a stray byte stands alone.
std::size_t previousStart(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  // A code point is at most four bytes: one lead and up to three continuations.
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  // The guess holds only if the code point read there ends exactly at `end`. For E2 82 AC the
  // start moves back to E2 and the length 3 fits; for 41 80 it moves back to 41, whose length 1 is
  // not 2, so 80 stands alone.
  if (nextCodePoint(text, start).length == end - start) return start;
  return end - 1;
}

}  // namespace

std::string lowerCaseText(std::string_view text) {
  std::string out;
  // Only a first estimate, as lower case can take more bytes: U+023A has two, its lower case
  // U+2C65 three.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const CodePoint c = nextCodePoint(text, at);
    if (c.value < 0) {
      out.push_back(text[at]);
    } else {
      utf8proc_uint8_t encoded[4];
      const utf8proc_ssize_t length = utf8proc_encode_char(utf8proc_tolower(c.value), encoded);
      out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
    }
    at += c.length;
  }
  return out;
}

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += nextCodePoint(text, at).length) ++count;
  return count;
}

std::string_view trimUnicodeSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const CodePoint c = nextCodePoint(text, begin);
    if (!isUnicodeSpace(c.value)) break;
    begin += c.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previousStart(text, end);
    if (!isUnicodeSpace(nextCodePoint(text, start).value)) break;
    end = start;
  }
  // The result points into the caller's text and is valid only as long as that is; text of nothing
  // but white space gives an empty view.
  return text.substr(begin, end - begin);
}

}  // namespace tw
