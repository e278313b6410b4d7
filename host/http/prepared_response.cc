#include "host/http/prepared_response.h"

#include <utility>

#include <boost/beast/http/status.hpp>

namespace tw {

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
}

}  // namespace tw
