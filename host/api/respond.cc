/*
 * Builds JSON replies in layers: an error becomes an object, an object becomes text, and
 * respondEncoded adds the status, headers and line feed.
 */
#include "host/api/respond.h"

#include "wire/json_wire.h"

namespace tw {

HttpResponse respondEncoded(unsigned status, std::string encodedJson) {
  HttpResponse response;
  response.status = status;
  setSecurityHeaders(response, "application/json; charset=utf-8");
  response.body = std::move(encodedJson);
  // Must stay the last byte added: the playlist search removes it again with pop_back.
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
