#pragma once
// Form-style query strings: reading a value out of a request's query and
// escaping a value for a query sent on to the online service.

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The query of a request-target: everything after the first "?", or empty.
std::string_view queryOf(std::string_view target);

// The first value of `name` in a query ("a=1&b=2"), "+" and %XX decoded;
// nothing when the name is absent. Pairs with a ";" or a broken escape are
// skipped, as form decoders do.
std::optional<std::string> firstQueryValue(std::string_view query, std::string_view name);

// The value of one hexadecimal digit of a %XX escape, or -1.
int hexDigitValue(char c);

// ASCII letters, digits and "-", "_", ".", "~" stay; a space becomes "+";
// every other byte becomes "%" and two upper-case hex digits.
std::string queryEscape(std::string_view value);

}  // namespace tw
