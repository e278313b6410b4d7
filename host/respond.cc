/*
 * Builds JSON responses as a chain: an error text is wrapped in an object, the object is encoded,
 * and the encoded text gets its headers, so errors and results carry the same ones.
 */
#include "host/respond.h"

#include "wire/json_wire.h"

namespace tw {

// The text is taken as finished JSON and not checked.
HttpResponse respondEncoded(unsigned status, std::string encodedJson) {
  HttpResponse response;
  response.status = status;
  response.setHeader("Content-Type", "application/json; charset=utf-8");
  response.setHeader("Cache-Control", "no-store");
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.setHeader("X-Frame-Options", "DENY");
  response.setHeader("Referrer-Policy", "no-referrer");
  response.body = std::move(encodedJson);
  response.body.push_back('\n');
  return response;
}

HttpResponse respond(unsigned status, const nlohmann::json& value) {
  return respondEncoded(status, wire::encode(value));
}

HttpResponse respondError(unsigned status, std::string_view message) {
  return respond(status, nlohmann::json{{"error", std::string(message)}});
}

}  // namespace tw
