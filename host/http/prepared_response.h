#pragma once
// A reply whose bytes never change, laid out once: the status line and every
// header in each form a connection may need, and the body as a view of bytes
// that live as long as the reply. Answering with it is one gathered write of
// bytes that already exist: nothing is built, allocated or copied per request.
// A large one is also handed to the system once, so that sending it costs no
// copy out of this process at all.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/http/http_message.h"
#include "platform/sendable_bytes.h"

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

// A whole reply as the system sends it from its own copy: `prefix` from
// memory, then `length` bytes of `bytes` from `offset`.
struct SendableReply {
  const platform::SendableBytes* bytes = nullptr;
  std::string_view prefix;
  std::size_t offset = 0;
  std::size_t length = 0;
};

class PreparedResponse {
 public:
  // Whether the connection closes afterwards and what runs after sending
  // belong to one request, not to every one: they are left out.
  explicit PreparedResponse(HttpResponse response);

  std::string_view head(ConnectionForm form) const {
    return heads_[static_cast<std::size_t>(form)];
  }
  std::string_view body() const { return response_.bodyBytes(); }

  // Head and body in `form` from the system's copy; nothing for a small
  // reply, or where the system keeps no copy (then they are written from
  // memory).
  std::optional<SendableReply> sendable(ConnectionForm form) const;

 private:
  HttpResponse response_;
  std::array<std::string, 3> heads_;
  // The keep-alive head and the body, one after the other: what browsers
  // ask for goes out in one call; the other forms send their head first.
  std::unique_ptr<platform::SendableBytes> sendable_;
};

}  // namespace tw
