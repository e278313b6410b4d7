/*
 * Sends one request without a body over a private event loop and blocks the caller until a reply
 * is parsed or a step fails. Connect, write and read are chained, each started by the previous
 * one's completion handler. They share `failure` and `step`, from which the result is built once
 * the loop runs dry.
 */
#include "host/http/local_client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace tw {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

Result<LocalReply> exchangeWithLocalPort(unsigned short port, std::string_view method,
                                         std::string_view target,
                                         const std::vector<std::pair<std::string, std::string>>& headers,
                                         std::chrono::milliseconds timeLimit) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  http::request<http::empty_body> request;
  request.method_string(method);
  request.target(target);
  request.version(11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.set(http::field::connection, "close");
  // `set` replaces a field of the same name, so a caller's Host or Connection overrides the
  // defaults above, and the last duplicate wins.
  for (const auto& [name, value] : headers) request.set(name, value);

  http::response_parser<http::string_body> parser;
  // Header and body are limited separately, 16,384 bytes each; exceeding either ends the read with
  // an error.
  parser.header_limit(kMaxLocalReplyBytes);
  parser.body_limit(kMaxLocalReplyBytes);
  beast::flat_buffer buffer;
  beast::error_code failure;
  std::string step = "connect";

  // One deadline for connecting, sending and reading the whole reply.
  stream.expires_after(timeLimit);
  stream.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), [&](beast::error_code ec) {
    if (ec) {
      failure = ec;
      return;
    }
    step = "send";
    http::async_write(stream, request, [&](beast::error_code ec, std::size_t) {
      if (ec) {
        failure = ec;
        return;
      }
      step = "read";
      http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) { failure = ec; });
    });
  });
  // The handlers hold references to this function's locals, so the loop must finish before
  // returning.
  io.run();

  if (failure == asio::error::connection_refused) {
    return Error("no program answers on port " + std::to_string(port), ErrorCode::nothingListening);
  }
  // An HTTP error status such as 403 is not a failure here; it returns as a reply.
  if (failure) return Error(step + " 127.0.0.1:" + std::to_string(port) + ": " + failure.message());
  return LocalReply{parser.get().result_int(), std::move(parser.get().body())};
}

}  // namespace tw
