/*
 * Finds and sets headers on plain request and response values, and gives replies their usual
 * headers. Lookup walks the list in order and ignores ASCII case.
 */
#include "host/http/http_message.h"

#include "common/ascii_text.h"

namespace tw {

// The view points into this request's own headers, so it must not outlive them.
std::string_view HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringAsciiCase(key, name)) return value;
  }
  return {};
}

void HttpResponse::setHeader(std::string_view name, std::string value) {
  // Overwriting in place keeps the name's first spelling and position: setting "content-type"
  // after "Content-Type" still leaves one header.
  for (auto& [key, existing] : headers) {
    if (equalsIgnoringAsciiCase(key, name)) {
      existing = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

void setSecurityHeaders(HttpResponse& response, std::string contentType) {
  response.setHeader("Content-Type", std::move(contentType));
  response.setHeader("Cache-Control", "no-store");
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.setHeader("X-Frame-Options", "DENY");
  response.setHeader("Referrer-Policy", "no-referrer");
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
