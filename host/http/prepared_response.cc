/*
 * Lays a fixed reply out once as bytes and then hands out views of them. The constructor takes the
 * response over, writes one head per connection form with appendResponseHead and, for a body of 16
 * KiB or more, asks the platform for a copy of the keep-alive head followed by the body.
 * sendable() addresses that copy by offset, so it relies on exactly that order.
 */
#include "host/http/prepared_response.h"

#include <utility>

#include <boost/beast/http/status.hpp>

namespace tw {

namespace {

// Below this a body costs less to copy than a system copy costs to keep
// (one descriptor each) and to set up per send.
constexpr std::size_t kSendableMinBodyBytes = 16 * 1024;

}  // namespace

void appendResponseHead(std::string& out, const HttpResponse& response, std::size_t bodyBytes,
                        ConnectionForm form) {
  namespace http = boost::beast::http;
  out += "HTTP/1.1 ";
  out += std::to_string(response.status);
  out += ' ';
  out += http::obsolete_reason(static_cast<http::status>(response.status));
  out += "\r\n";
  for (const auto& [name, value] : response.headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  // Length and connection form are written here, after the response's own headers, so a response
  // that already carries either one would send it twice.
  out += "Content-Length: ";
  out += std::to_string(bodyBytes);
  switch (form) {
    case ConnectionForm::keepAlive:
      out += "\r\n\r\n";
      break;
    case ConnectionForm::keepAliveHttp10:
      out += "\r\nConnection: keep-alive\r\n\r\n";
      break;
    case ConnectionForm::close:
      out += "\r\nConnection: close\r\n\r\n";
      break;
  }
}

PreparedResponse::PreparedResponse(HttpResponse response) : response_(std::move(response)) {
  response_.closeConnection = false;
  response_.afterSend = nullptr;
  for (auto form : {ConnectionForm::keepAlive, ConnectionForm::keepAliveHttp10, ConnectionForm::close}) {
    appendResponseHead(heads_[static_cast<std::size_t>(form)], response_, body().size(), form);
  }
  if (body().size() < kSendableMinBodyBytes) return;
  const std::array<std::string_view, 2> pieces = {head(ConnectionForm::keepAlive), body()};
  // Where the system keeps no copy, the reply is written from memory.
  if (auto copy = platform::SendableBytes::make(pieces)) sendable_ = std::move(*copy);
}

std::optional<SendableReply> PreparedResponse::sendable(ConnectionForm form) const {
  if (!sendable_) return std::nullopt;
  if (form == ConnectionForm::keepAlive) return SendableReply{sendable_.get(), {}, 0, sendable_->size()};
  // Other forms skip the keep-alive head in the copy: with a 120-byte head and a 20000-byte body,
  // the range is 20000 bytes from offset 120.
  const std::size_t bodyStart = head(ConnectionForm::keepAlive).size();
  return SendableReply{sendable_.get(), head(form), bodyStart, body().size()};
}

}  // namespace tw
