#pragma once
// One narrow HTTPS client interface shared by the service client and the
// updater. Certificates are always verified against the system's trusted
// roots, redirects are never followed, and proxies come only from the usual
// environment variables.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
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

class HttpsTransport {
 public:
  virtual ~HttpsTransport() = default;
  // Errors are transport failures (name lookup, connection, certificate, time
  // limit); any HTTP status, 3xx included, is a response.
  virtual Result<HttpsResponse> send(const HttpsRequest& request) = 0;
};

std::unique_ptr<HttpsTransport> newHttpsTransport();

}  // namespace tw::platform
