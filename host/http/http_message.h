#pragma once
// Requests and responses as the handlers see them: plain values, so routing
// and every check can be tested without sockets.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

class PreparedResponse;

// Sees a request's body as it arrives, for work that need not wait for the
// last byte.
class BodyWatcher {
 public:
  virtual ~BodyWatcher() = default;
  // The body as far as it has arrived, each time more comes. Its bytes
  // never move, and stay while the request lives.
  virtual void arrived(std::string_view body) = 0;
};

struct HttpRequest {
  std::string method;  // as sent, compared byte for byte
  std::string target;  // request-target as sent
  std::string path;    // percent-decoded path, without the query
  std::string host;    // the authority of an absolute-form target, else the Host header
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // What the header block announces: the Content-Length (0 without one), or
  // nothing for a body sent in chunks, whose size is known only once read.
  std::optional<std::uint64_t> declaredBodyBytes = 0;
  // The body went past the limit for this request and was not read.
  bool bodyTooLarge = false;
  // What watched the body arrive, if anything; after `body`, so it goes
  // first.
  std::shared_ptr<BodyWatcher> bodyWatcher;

  bool declaresBody() const { return !declaredBodyBytes || *declaredBodyBytes > 0; }

  // First value of a header; names compare without regard to letter case.
  // A missing header reads as empty.
  std::string_view header(std::string_view name) const;
};

struct HttpResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Set instead of `body` for bytes that outlive the response (the page).
  std::string_view staticBody;
  // Set instead of status, headers and body for a reply laid out once,
  // which outlives every connection of the server that sends it.
  const PreparedResponse* prepared = nullptr;
  bool closeConnection = false;
  // Runs once the response has been written (or its connection is gone).
  std::function<void()> afterSend;

  void setHeader(std::string_view name, std::string value);
  std::string_view bodyBytes() const {
    return staticBody.data() != nullptr ? staticBody : std::string_view(body);
  }
};

// The content type and the headers every page and API reply carries: never
// cached, never sniffed as another type, never framed, no referrer sent on.
void setSecurityHeaders(HttpResponse& response, std::string contentType);

// Plain-text reply: the message and one line feed.
HttpResponse plainTextResponse(unsigned status, std::string_view message);

}  // namespace tw
