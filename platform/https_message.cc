/*
 * Vets a request before a transport sends it and turns response header lines into name and value
 * pairs. checkRequest stops at the first fault it meets. addResponseHeaderLine keeps its state in
 * the caller's list alone, so lines must arrive in the order received for a continuation to join
 * the right value.
 */
#include "platform/https_message.h"

#include <algorithm>
#include <cctype>

#include "common/ascii_text.h"

namespace tw::platform {
namespace {

// RFC 9110 token characters: what a method or a header name may hold.
bool isToken(std::string_view text) {
  if (text.empty()) return false;
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return std::all_of(text.begin(), text.end(), [&](unsigned char c) {
    return std::isalnum(c) || kSymbols.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool isSafeHeaderValue(std::string_view value) {
  // The explicit length of 3 keeps the NUL in the set; a view built from the bare literal would
  // end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

Status checkRequest(const HttpsRequest& request) {
  if (!isToken(request.method)) return Error("invalid request method");
  if (request.timeLimit.count() <= 0) return Error("the request's time limit has already passed");
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name)) return Error("invalid request header name");
    if (!isSafeHeaderValue(value)) return Error("invalid value for request header " + name);
  }
  return {};
}

void addResponseHeaderLine(std::vector<std::pair<std::string, std::string>>& headers, std::string_view line) {
  if (line.empty()) return;
  // Tested before the colon search, because a continuation such as " a:b" may hold a colon and
  // would otherwise become a header.
  if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
    auto& value = headers.back().second;
    value += ' ';
    value += trimSpace(line);
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  headers.emplace_back(asciiLowered(line.substr(0, colon)), std::string(trimSpace(line.substr(colon + 1))));
}

std::string_view trimSpace(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace tw::platform
