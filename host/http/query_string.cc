/*
 * Decodes and encodes form-style query text. firstQueryValue walks the pairs from left to right
 * and puts names and values through formUnescape, which yields nothing for a broken escape.
 * queryEscape goes the other way, and formUnescape restores its output exactly.
 */
#include "host/http/query_string.h"

namespace tw {
namespace {

std::optional<std::string> formUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // The "%" counts as one of the three bytes needed: at index 3 of a 5-byte text only 2 are
      // left, so the whole text is refused.
      if (text.size() - i < 3) return std::nullopt;
      const int high = hexDigitValue(text[i + 1]);
      const int low = hexDigitValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string_view queryOf(std::string_view target) {
  const auto mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

std::optional<std::string> firstQueryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // Moving on before the checks lets each "continue" below reach the next pair; without another
    // "&" the query becomes empty and the loop ends.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const auto equals = pair.find('=');
    const auto key = formUnescape(pair.substr(0, equals));
    if (!key || *key != name) continue;
    auto value = formUnescape(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    // A broken value does not end the search: "a=%zz&a=2" gives "2" for "a". A pair without "="
    // gives an empty string, which differs from an absent name.
    if (!value) continue;
    return value;
  }
  return std::nullopt;
}

std::string queryEscape(std::string_view value) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  // Unsigned, so that bytes from 0x80 up give table indexes 0 to 15: 0xE9 becomes "%E9".
  for (unsigned char c : value) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0xF]);
    }
  }
  return out;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace tw
