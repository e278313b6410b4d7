/*
 * Reads a request body as one JSON value, checking its size first so an oversized body never
 * reaches the cursor.
 */
#include "host/api/decode.h"

namespace tw {

Status decode(const HttpRequest& request,
              const std::function<Status(wire::JsonCursor&)>& readValue) {
  if (request.bodyTooLarge || request.body.size() > kMaxRequestBodyBytes) {
    return Error("request body too large");
  }
  wire::JsonCursor cursor(request.body);
  TW_TRY(readValue(cursor));
  return cursor.expectEnd();
}

}  // namespace tw
