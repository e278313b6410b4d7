#pragma once
// Text rules that count in characters rather than bytes: Unicode lower-casing,
// code-point counts and trimming of Unicode white space, all through utf8proc.

#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

// Simple (one-to-one) Unicode lower-case mapping of every code point. Bytes
// that are not UTF-8 are copied unchanged.
std::string lowerCaseText(std::string_view text);

// Code points in UTF-8 text; a byte that is not UTF-8 counts as one.
std::size_t codePointCount(std::string_view text);

// The text without Unicode white space (the White_Space property: spaces,
// line and paragraph separators, tab, line feed, vertical tab, form feed,
// carriage return, U+0085) at either end.
std::string_view trimUnicodeSpace(std::string_view text);

}  // namespace tw
