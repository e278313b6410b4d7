// The page as the real server sends it over loopback: the prepared replies
// against the bytes the ordinary path writes for the same requests.

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "host/api/router.h"
#include "host/http/page_handler.h"
#include "page/embedded_page.h"
#include "tests/support/host_fixtures.h"

namespace tw::testing {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Every byte the server sends for `requests` until it closes: the requests
// go out in one write and the sending half is closed after them.
std::string rawExchange(unsigned short port, const std::string& requests) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  asio::write(socket, asio::buffer(requests));
  socket.shutdown(tcp::socket::shutdown_send);
  struct timeval limit{10, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string received;
  std::array<char, 65536> chunk;
  for (;;) {
    boost::system::error_code ec;
    std::size_t n = socket.read_some(asio::buffer(chunk), ec);
    received.append(chunk.data(), n);
    if (ec) break;
  }
  return received;
}

// A connection whose receive buffer is a few KiB, so the server meets a full
// socket many times over within one page.
tcp::socket narrowConnection(asio::io_context& io, unsigned short port) {
  tcp::socket socket(io);
  socket.open(tcp::v4());
  socket.set_option(asio::socket_base::receive_buffer_size(4096));
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  struct timeval limit{10, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return socket;
}

// Reads until the server closes or `limit` bytes arrived, pausing after each
// read when `slowly`; stops early on an error.
std::string readUntilClosed(tcp::socket& socket, bool slowly, std::size_t limit = SIZE_MAX) {
  std::string received;
  std::array<char, 2048> chunk;
  while (received.size() < limit) {
    boost::system::error_code ec;
    std::size_t n = socket.read_some(asio::buffer(chunk.data(), std::min(chunk.size(), limit - received.size())), ec);
    received.append(chunk.data(), n);
    if (ec) break;
    if (slowly) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return received;
}

std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

// Whether the process is back to `count` open descriptors within five
// seconds: the server closes a dead connection on its own threads.
bool descriptorsBackTo(std::size_t count) {
  for (int i = 0; i < 100 && openDescriptors() > count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return openDescriptors() <= count;
}

class PageDeliveryTest : public ServerFixture {
 protected:
  // A second server with the same gate in front, answering with the page
  // handler's replies built afresh for every request, as before they were
  // prepared. Its Host check names the fixture's port, so the same request
  // bytes mean the same to both.
  void SetUp() override {
    ServerFixture::SetUp();
    RequestHandlers handlers = makeRequestHandlers(*app_);
    handlers.answerNow = [this](const HttpRequest& request) -> std::optional<HttpResponse> {
      return pageResponse(app_->port, request);
    };
    auto server = HttpServer::listen("127.0.0.1", 0, std::move(handlers), limits_);
    ASSERT_TRUE(server.ok()) << server.error().message();
    ordinary_ = std::move(*server);
    ordinaryServing_ = std::thread([this] { (void)ordinary_->serve(0); });
  }

  void TearDown() override {
    if (ordinary_) ordinary_->stop();
    if (ordinaryServing_.joinable()) ordinaryServing_.join();
    ordinary_.reset();
    ServerFixture::TearDown();
  }

  std::string request(const std::string& method, const std::string& target,
                      const std::string& more = "", const std::string& version = "HTTP/1.1") {
    return method + " " + target + " " + version + "\r\nHost: " + hostHeader() + "\r\n" + more + "\r\n";
  }

  std::unique_ptr<HttpServer> ordinary_;
  std::thread ordinaryServing_;
};

TEST_F(PageDeliveryTest, PreparedRepliesAreByteForByteWhatTheOrdinaryPathSends) {
  // The bytes laid out for each answer; tests/http/prepared_response_test.cc
  // holds them against literal text.
  const PreparedPages pages;
  const PreparedResponse& prepared = pages.prepared(PageAnswer::page);
  const std::string page(prepared.body());
  auto pageHead = [&](ConnectionForm form) { return std::string(prepared.head(form)); };
  const std::string notFound = std::string(pages.prepared(PageAnswer::notFound).head(ConnectionForm::keepAlive)) +
                               std::string(pages.prepared(PageAnswer::notFound).body());
  const auto keepAlive = ConnectionForm::keepAlive;
  const auto closing = ConnectionForm::close;
  struct Case {
    std::string name, requests, expected;
  };
  const Case cases[] = {
      {"GET", request("GET", "/"), pageHead(keepAlive) + page},
      {"HEAD", request("HEAD", "/"), pageHead(keepAlive)},
      {"POST without a body", request("POST", "/index.html?x=1"), pageHead(keepAlive) + page},
      {"closing", request("GET", "/", "Connection: close\r\n"), pageHead(closing) + page},
      {"HTTP/1.0", request("GET", "/", "", "HTTP/1.0"), pageHead(closing) + page},
      {"HTTP/1.0 keep-alive", request("HEAD", "/", "Connection: keep-alive\r\n", "HTTP/1.0"),
       pageHead(ConnectionForm::keepAliveHttp10)},
      {"absolute form", "GET http://" + hostHeader() + "/ HTTP/1.1\r\nHost: x\r\n\r\n", pageHead(keepAlive) + page},
      {"unknown path", request("GET", "/app.html"), notFound},
      {"wrong host", "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", ""},
      {"HEAD on a wrong host", "HEAD / HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n", ""},
      {"a body", request("POST", "/", "Content-Length: 2\r\n") + "{}", ""},
      {"one after another",
       request("GET", "/") + request("HEAD", "/index.html") + request("GET", "/nothing") +
           request("GET", "/", "Connection: close\r\n"),
       pageHead(keepAlive) + page + pageHead(keepAlive) + notFound + pageHead(closing) + page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sent = rawExchange(port_, c.requests);
    const std::string ordinary = rawExchange(ordinary_->port(), c.requests);
    ASSERT_FALSE(sent.empty());
    // Compared whole, but printed only in part: a page's worth of bytes in a
    // failure message hides the difference.
    EXPECT_TRUE(sent == ordinary) << sent.substr(0, 400) << "\n---\n" << ordinary.substr(0, 400);
    if (!c.expected.empty()) {
      EXPECT_TRUE(sent == c.expected) << sent.substr(0, 400);
    }
  }
}

TEST_F(PageDeliveryTest, OneConnectionServesPageAfterPageAndStillRefusesWhatIsNotThePage) {
  const std::string page(page::appHtml());
  RawConnection connection(port_);
  // Pipelined: all in one write, answered in order.
  ASSERT_TRUE(connection.send(request("GET", "/") + request("HEAD", "/") + request("GET", "/favicon.ico") +
                              "GET / HTTP/1.1\r\nHost: LOCALHOST:" + std::to_string(port_) + "\r\n\r\n" +
                              request("GET", "/api/status") + request("GET", "/index.html?again")));
  struct Expected {
    bool head;
    unsigned status;
    std::string body;
  };
  const Expected pipelined[] = {
      {false, 200, page},
      {true, 200, ""},
      {false, 404, "404 page not found\n"},
      {false, 403, "Invalid host\n"},
      // No session: the gate answers for the API, never the page.
      {false, 401, ""},
      {false, 200, page},
  };
  for (const auto& e : pipelined) {
    RawResponse response = connection.read(e.head);
    ASSERT_TRUE(response.received);
    EXPECT_EQ(response.status, e.status);
    if (e.status != 401) {
      EXPECT_TRUE(response.body == e.body) << response.body.substr(0, 200);
    }
    if (e.status == 401) {
      EXPECT_EQ(response.header("Content-Type").rfind("application/json", 0), 0u);
    }
    if (e.head) {
      EXPECT_EQ(response.header("Content-Length"), std::to_string(page.size()));
    }
  }
  // Then one by one, each waiting for its answer.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    ASSERT_TRUE(connection.send(request(i % 2 ? "HEAD" : "GET", "/")));
    RawResponse response = connection.read(i % 2 == 1);
    ASSERT_TRUE(response.received);
    EXPECT_EQ(response.status, 200u);
    EXPECT_TRUE(response.body == (i % 2 ? "" : page));
  }
  // A body on the page is refused before it is read, and that ends the
  // connection.
  ASSERT_TRUE(connection.send(request("POST", "/", "Content-Length: 5\r\n") + "hello"));
  RawResponse refused = connection.read();
  EXPECT_EQ(refused.status, 413u);
  EXPECT_EQ(refused.body, "Request body not allowed\n");
  EXPECT_EQ(refused.header("Connection"), "close");
  EXPECT_TRUE(connection.closedWithin(std::chrono::seconds(5)));
}

TEST_F(PageDeliveryTest, ASlowReaderGetsEveryByteInEveryForm) {
  const PreparedPages pages;
  const PreparedResponse& prepared = pages.prepared(PageAnswer::page);
  const std::string page(prepared.body());
  auto head = [&](ConnectionForm form) { return std::string(prepared.head(form)); };
  struct Case {
    std::string name, requests, expected;
  };
  const Case cases[] = {
      {"keep-alive, pipelined, then closing",
       request("GET", "/") + request("HEAD", "/") + request("GET", "/index.html") +
           request("GET", "/", "Connection: close\r\n"),
       head(ConnectionForm::keepAlive) + page + head(ConnectionForm::keepAlive) + head(ConnectionForm::keepAlive) +
           page + head(ConnectionForm::close) + page},
      {"HTTP/1.0 keep-alive, then closing",
       request("GET", "/", "Connection: keep-alive\r\n", "HTTP/1.0") +
           request("HEAD", "/", "Connection: keep-alive\r\n", "HTTP/1.0") + request("GET", "/", "", "HTTP/1.0"),
       head(ConnectionForm::keepAliveHttp10) + page + head(ConnectionForm::keepAliveHttp10) +
           head(ConnectionForm::close) + page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    tcp::socket socket = narrowConnection(io, port_);
    asio::write(socket, asio::buffer(c.requests));
    const std::string received = readUntilClosed(socket, true);
    EXPECT_TRUE(received == c.expected) << "received " << received.size() << " of " << c.expected.size();
  }
}

TEST_F(PageDeliveryTest, ClientsLeavingMidPageCostTheServerNothing) {
  const std::string page(page::appHtml());
  const std::size_t before = openDescriptors();
  for (int i = 0; i < 20; ++i) {
    asio::io_context io;
    tcp::socket socket = narrowConnection(io, port_);
    asio::write(socket, asio::buffer(request("GET", "/") + request("GET", "/")));
    EXPECT_EQ(readUntilClosed(socket, false, 3000 + 997 * i).size(), 3000u + 997 * i);
    // Every other one leaves with a reset, as a closed browser tab may.
    if (i % 2) socket.set_option(asio::socket_base::linger(true, 0));
    socket.close();
  }
  EXPECT_TRUE(descriptorsBackTo(before)) << openDescriptors() << " open, " << before << " before";
  RawResponse after = get("/");
  EXPECT_EQ(after.status, 200u);
  EXPECT_TRUE(after.body == page);
}

// The write limit holds while the server waits for room in a full socket.
class PageWriteLimitTest : public PageDeliveryTest {
 protected:
  PageWriteLimitTest() { limits_.responseWriteTime = std::chrono::milliseconds(500); }
};

TEST_F(PageWriteLimitTest, AReaderThatStopsReadingIsCutOffAtTheWriteLimit) {
  const std::size_t before = openDescriptors();
  {
    asio::io_context io;
    tcp::socket socket = narrowConnection(io, port_);
    // More pages than the system's buffers on both sides can hold, so one
    // of them waits for room until its time is up.
    std::string requests;
    for (int i = 0; i < 40; ++i) requests += request("GET", "/");
    asio::write(socket, asio::buffer(requests));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // What the buffers held, then the end: never every page.
    const auto start = std::chrono::steady_clock::now();
    const std::string received = readUntilClosed(socket, false);
    EXPECT_LT(received.size(), 40 * page::appHtml().size());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  EXPECT_TRUE(descriptorsBackTo(before));
  EXPECT_EQ(get("/").status, 200u);
}

}  // namespace
}  // namespace tw::testing
