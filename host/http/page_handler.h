#pragma once
// Delivery of the embedded page at "/" and "/index.html".

#include <array>
#include <cstddef>
#include <string_view>

#include "host/http/http_message.h"
#include "host/http/prepared_response.h"

namespace tw {

// The handler's three answers; which one a request gets depends only on its
// path and Host header, so each can be laid out once.
enum class PageAnswer { page, notFound, invalidHost };

// `port` is the server's own port, which the Host header must name.
PageAnswer pageAnswerFor(std::string_view port, const HttpRequest& request);
// The reply built afresh: what the prepared replies are laid out from.
HttpResponse pageReply(PageAnswer answer);

inline HttpResponse pageResponse(std::string_view port, const HttpRequest& request) {
  return pageReply(pageAnswerFor(port, request));
}

// Every answer of the page handler, prepared when the server is set up, so
// the page under load costs one gathered write of bytes that already exist.
class PreparedPages {
 public:
  PreparedPages();
  PreparedPages(const PreparedPages&) = delete;
  PreparedPages& operator=(const PreparedPages&) = delete;

  // The prepared form of pageResponse(port, request); valid while this lives.
  HttpResponse answer(std::string_view port, const HttpRequest& request) const;
  const PreparedResponse& prepared(PageAnswer answer) const {
    return answers_[static_cast<std::size_t>(answer)];
  }

 private:
  std::array<PreparedResponse, 3> answers_;
};

}  // namespace tw
