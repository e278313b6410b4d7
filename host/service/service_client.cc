/*
 * Sends one request to the service and turns the answer into the caller's data. The request is
 * built, sent, judged by its status, and only then decoded by the reader the caller passed in. The
 * readers made here write through a reference, so their target must outlive them.
 */
#include "host/service/service_client.h"

#include <string>
#include <utility>
#include <vector>

#include "wire/json_fields.h"

namespace tw {

Status decodeServiceAnswer(std::string_view bytes, bool truncated, const AnswerReader& readAnswer) {
  if (truncated) {
    // With the limit of 1'048'576 bytes the division gives 1, so the text says "1 MiB".
    return Error("service answer is larger than " + std::to_string(kServiceAnswerLimitBytes / 1'048'576) + " MiB");
  }
  wire::JsonCursor cursor(bytes);
  TW_TRY(readAnswer(cursor));
  // Anything after the first value is an error, though the reader may already have filled its
  // target by then.
  return cursor.expectEnd();
}

AnswerReader okAnswer(bool& ok) {
  return [&ok](wire::JsonCursor& cursor) -> Status {
    return readObjectFields(cursor, {{"ok", [&](wire::JsonCursor& c) -> Status {
                                        TW_TRY_ASSIGN(auto kind, c.peek());
                                        // A null or missing "ok" leaves the target untouched, so
                                        // the caller sets the default beforehand.
                                        if (kind == wire::Kind::null) return c.readNull();
                                        TW_TRY_ASSIGN(auto value, c.readBool());
                                        ok = value;
                                        return {};
                                      }}});
  };
}

AnswerReader rawJsonAnswer(std::string& raw) {
  return [&raw](wire::JsonCursor& cursor) -> Status {
    std::string_view text;
    TW_TRY(cursor.skipValue(&text));
    raw.assign(text);
    // The target is replaced only once the whole value has been skipped without error.
    return {};
  };
}

Status remote(platform::HttpsTransport& client, std::string_view serviceAddress, std::string_view path,
              const std::optional<nlohmann::json>& body, std::string_view token,
              const AnswerReader& readAnswer) {
  platform::HttpsRequest request;
  request.url = std::string(serviceAddress) + std::string(path);
  request.timeLimit = kServiceTimeLimit;
  request.byteLimit = kServiceAnswerLimitBytes;
  if (body) {
    request.method = "POST";
    request.body = wire::encode(*body);
    request.headers.emplace_back("Content-Type", "application/json");
  } else {
    request.method = "GET";
  }
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + std::string(token));

  TW_TRY_ASSIGN(auto response, client.send(request));
  // The body was read in full (up to the limit) before the status is looked at.
  if (response.status < 200 || response.status > 299) {
    return Error("service returned HTTP " + std::to_string(response.status));
  }
  return decodeServiceAnswer(response.body, response.truncated, readAnswer);
}

}  // namespace tw
