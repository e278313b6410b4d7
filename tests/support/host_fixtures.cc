/*
 * Runs the real HTTP server inside the test process and talks to it in raw bytes, so a test
 * controls exactly what is sent. SetUp builds the home, the application and the server in that
 * order, serves on a second thread, and redeems a launch code for the session cookie that get()
 * and post() send. TearDown stops the thread first and then destroys the three in reverse.
 * exchange() opens a new connection for each request, while a RawConnection used directly can
 * carry several.
 */
#include "tests/support/host_fixtures.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "host/api/router.h"

namespace tw::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// dir_ is declared before environment_, so the variables are put back before the folder they point
// into is removed.
TempHome::TempHome() { test::isolateUserEnvironment(environment_, dir_.path()); }

std::filesystem::path TempHome::stateFile() const {
  // "localappdata" must stay the folder that isolateUserEnvironment gives to LOCALAPPDATA.
  return root() / "localappdata" / "Trackwell" / "secure-state.bin";
}

std::string RawResponse::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (beast::iequals(key, name)) return value;
  }
  // A missing header and one with an empty value look the same to the caller.
  return {};
}

struct RawConnection::Impl {
  asio::io_context io;
  tcp::socket socket{io};
  // Bytes read past the end of one response wait here for the next read() on the same connection.
  beast::flat_buffer buffer;
};

RawConnection::RawConnection(unsigned short port) : impl_(std::make_unique<Impl>()) {
  // A refused connection shows up as a read that receives nothing.
  beast::error_code ignored;
  impl_->socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ignored);
}

RawConnection::~RawConnection() {
  beast::error_code ignored;
  impl_->socket.close(ignored);
}

bool RawConnection::send(const std::string& bytes) {
  beast::error_code ec;
  asio::write(impl_->socket, asio::buffer(bytes), ec);
  return !ec;
}

RawResponse RawConnection::read(bool headRequest, std::chrono::milliseconds limit) {
  RawResponse result;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  // A reply to HEAD may announce a Content-Length but has no body; without this the parser would
  // wait for bytes that never come.
  parser.skip(headRequest);
  beast::error_code ec;
  // A blocking read bounded by a socket receive timeout.
  struct timeval tv{static_cast<time_t>(limit.count() / 1000),
                    static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
  // timeval takes seconds and microseconds apart: 1500 ms becomes 1 s and 500000 us.
  setsockopt(impl_->socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  http::read(impl_->socket, impl_->buffer, parser, ec);
  // After any error, a reply cut off halfway included, the caller gets status 0 and received
  // false.
  if (ec) return result;
  auto& message = parser.get();
  result.received = true;
  result.status = message.result_int();
  for (const auto& field : message) {
    result.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  result.body = message.body();
  return result;
}

bool RawConnection::closedWithin(std::chrono::milliseconds limit) {
  struct timeval tv{static_cast<time_t>(limit.count() / 1000),
                    static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
  setsockopt(impl_->socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char byte;
  for (;;) {
    beast::error_code ec;
    impl_->socket.read_some(asio::buffer(&byte, 1), ec);
    if (!ec) continue;  // stray reply bytes; keep waiting for the close
    // An orderly close gives eof and an abrupt one connection_reset; any other error counts as not
    // closed.
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }
}

void ServerFixture::SetUp() {
  home_ = std::make_unique<TempHome>();
  auto app = newApp();
  ASSERT_TRUE(app.ok()) << app.error().message();
  app_ = std::move(*app);
  // Ending the process would take the test run with it, so the request is only counted.
  app_->endProcess = [this] { exits_.fetch_add(1); };
  // Port 0 lets the system pick a free port; the application is told the real one before serving
  // begins.
  auto server = HttpServer::listen("127.0.0.1", 0, makeRequestHandlers(*app_), limits_);
  ASSERT_TRUE(server.ok()) << server.error().message();
  server_ = std::move(*server);
  port_ = server_->port();
  app_->port = std::to_string(port_);
  // This thread must run before the exchange below, which blocks until the server replies.
  serving_ = std::thread([this] { (void)server_->serve(1); });
  session_ = cookieOf(exchange("GET /launch/" + app_->access.issueLaunchCode() + " HTTP/1.1\r\nHost: " +
                               hostHeader() + "\r\n\r\n"));
  ASSERT_FALSE(session_.empty());
}

std::string cookieOf(const RawResponse& response) {
  const std::string cookie = response.header("Set-Cookie");
  // "s=abc; HttpOnly" gives "s=abc". Without a semicolon find() returns npos and the whole value
  // stays; without the header the result is empty.
  return cookie.substr(0, cookie.find(';'));
}

void ServerFixture::TearDown() {
  // A failed ASSERT in SetUp still leads here, hence the checks. The join must come before server_
  // is destroyed, as the thread is using it, and the handlers were made from *app_, so app_ goes
  // after the server.
  if (server_) server_->stop();
  if (serving_.joinable()) serving_.join();
  server_.reset();
  app_.reset();
  home_.reset();
}

std::string ServerFixture::hostHeader() const { return "127.0.0.1:" + std::to_string(port_); }

RawResponse ServerFixture::exchange(const std::string& rawRequest, bool headRequest) {
  RawConnection connection(port_);
  connection.send(rawRequest);
  return connection.read(headRequest);
}

RawResponse ServerFixture::get(const std::string& path) {
  return exchange("GET " + path + " HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + session_ +
                  "\r\n\r\n");
}

RawResponse ServerFixture::post(const std::string& path, const std::string& body) {
  return exchange("POST " + path + " HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + session_ +
                  "\r\nX-Trackwell-CSRF: " + app_->csrf +
                  "\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
}

}  // namespace tw::testing
