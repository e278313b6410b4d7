/*
 * Treats header names without regard to case: lookup in a request and replacement in a response
 * both compare with equalsIgnoringAsciiCase, and plainTextResponse sets its headers through
 * setHeader.
 */
#include "host/http_message.h"

namespace tw {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // Only A to Z are folded, so 'A' (65) becomes 'a' (97), while bytes outside ASCII must match
    // exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The first of several equal names wins, and an absent header reads the same as an empty one.
std::string_view HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringAsciiCase(key, name)) return value;
  }
  return {};
}

void HttpResponse::setHeader(std::string_view name, std::string value) {
  for (auto& [key, existing] : headers) {
    if (equalsIgnoringAsciiCase(key, name)) {
      existing = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

HttpResponse plainTextResponse(unsigned status, std::string_view message) {
  HttpResponse response;
  response.status = status;
  response.setHeader("Content-Type", "text/plain; charset=utf-8");
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.body.assign(message);
  response.body.push_back('\n');
  return response;
}

}  // namespace tw
