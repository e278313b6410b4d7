#pragma once
// One narrow HTTPS client interface shared by the service client and the
// updater. Certificates are always verified against the system's trusted
// roots, redirects are never followed, and proxies come only from the usual
// environment variables.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tw::platform {

struct HttpsRequest {
  std::string method;  // "GET", "POST", ...
  std::string url;     // absolute https:// address
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;    // sent only when not empty
  std::chrono::milliseconds timeLimit{12000};  // whole exchange, body included
  std::size_t byteLimit = 1 << 20;             // body bytes kept at most
};

struct HttpsResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower case
  std::string body;      // at most byteLimit bytes
  bool truncated = false;  // the body went on past byteLimit
};

// Takes a body as it arrives, so that a large download never sits whole in
// memory and its checks run in the same pass as the copy.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Called once, before the first byte of the body (also when there is
  // none): the status and the Content-Length, when the answer declares one.
  virtual Status begin(int status, std::optional<std::uint64_t> declaredLength) = 0;
  virtual Status write(std::string_view bytes) = 0;
};

class HttpsTransport {
 public:
  virtual ~HttpsTransport() = default;
  // Errors are transport failures (name lookup, connection, certificate, time
  // limit); any HTTP status, 3xx included, is a response.
  virtual Result<HttpsResponse> send(const HttpsRequest& request) = 0;

  // As send, but the body goes to the sink (at most byteLimit bytes; the
  // response's body stays empty and truncated says whether more followed).
  // An error of the sink stops the exchange and is returned unchanged.
  virtual Result<HttpsResponse> stream(const HttpsRequest& request, BodySink& sink) {
    TW_TRY_ASSIGN(HttpsResponse response, send(request));
    std::optional<std::uint64_t> declared;
    for (const auto& [name, value] : response.headers) {
      if (name == "content-length" && !value.empty() &&
          value.find_first_not_of("0123456789") == std::string::npos && value.size() < 19) {
        declared = std::stoull(value);
      }
    }
    TW_TRY(sink.begin(response.status, declared));
    if (!response.body.empty()) TW_TRY(sink.write(response.body));
    response.body.clear();
    return response;
  }
};

std::unique_ptr<HttpsTransport> newHttpsTransport();

}  // namespace tw::platform
