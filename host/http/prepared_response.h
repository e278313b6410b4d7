#pragma once
// A reply whose bytes never change, laid out once: the status line and every
// header in each form a connection may need, and the body as a view of bytes
// that live as long as the reply. Answering with it is one gathered write of
// bytes that already exist: nothing is built, allocated or copied per request.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "host/http/http_message.h"

namespace tw {

// How the connection goes on after a reply, which is all that differs
// between the head blocks of one reply.
enum class ConnectionForm {
  keepAlive,        // HTTP/1.1 keeps the connection by default: no header
  keepAliveHttp10,  // HTTP/1.0 closes unless told "Connection: keep-alive"
  close,            // "Connection: close"
};

// The status line and headers of `response` for a body of `bodyBytes`,
// through the blank line that ends them, appended to `out`. The one place a
// reply's head is written, prepared or not.
void appendResponseHead(std::string& out, const HttpResponse& response, std::size_t bodyBytes,
                        ConnectionForm form);

class PreparedResponse {
 public:
  // Whether the connection closes afterwards and what runs after sending
  // belong to one request, not to every one: they are left out.
  explicit PreparedResponse(HttpResponse response);

  std::string_view head(ConnectionForm form) const {
    return heads_[static_cast<std::size_t>(form)];
  }
  std::string_view body() const { return response_.bodyBytes(); }

 private:
  HttpResponse response_;
  std::array<std::string, 3> heads_;
};

}  // namespace tw
