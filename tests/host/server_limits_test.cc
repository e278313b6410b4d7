// Size and time limits of the local server, over real sockets.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/host/fixtures.h"

namespace tw::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ServerLimitsTest : public ServerFixture {
 protected:
  // A GET of the page padded with one header so the whole header block
  // (request line to the blank line) is exactly `size` bytes.
  std::string pageRequestOfHeaderSize(std::size_t size) {
    std::string head = "GET / HTTP/1.1\r\nHost: " + hostHeader() + "\r\nX-Pad: ";
    const std::string tail = "\r\n\r\n";
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
  }
};

TEST_F(ServerLimitsTest, HeaderBlockOf16KiBIsServedAndOneByteMoreRefused) {
  RawResponse at_limit = exchange(pageRequestOfHeaderSize(16384));
  EXPECT_EQ(at_limit.status, 200u);
  RawResponse over = exchange(pageRequestOfHeaderSize(16385));
  ASSERT_TRUE(over.received);
  EXPECT_EQ(over.status, 431u);
}

TEST_F(ServerLimitsTest, BodyOf4MiBIsDecodedAndOneByteMoreIsNot) {
  // Whitespace after a valid request keeps the body valid JSON, so only
  // its length decides between the two answers.
  const std::string request_json = "{\"rev\":7}";
  auto padded = [&](std::size_t size) {
    return request_json + std::string(size - request_json.size(), ' ');
  };
  RawResponse at_limit = post("/api/state", padded(4194304));
  EXPECT_EQ(at_limit.status, 409u) << at_limit.body;
  RawResponse over = post("/api/state", padded(4194305));
  ASSERT_TRUE(over.received);
  EXPECT_EQ(over.status, 400u);
  EXPECT_EQ(over.body, "{\"error\":\"Invalid state\"}\n");
}

TEST_F(ServerLimitsTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  RawConnection connection(port_);
  for (int i = 0; i < 3; ++i) {
    connection.send("GET /api/status HTTP/1.1\r\nHost: " + hostHeader() + "\r\n\r\n");
    RawResponse response = connection.read();
    ASSERT_EQ(response.status, 200u);
  }
  // Two requests sent at once are answered in order.
  connection.send("GET /api/state HTTP/1.1\r\nHost: " + hostHeader() +
                  "\r\n\r\nGET /nothing HTTP/1.1\r\nHost: " + hostHeader() + "\r\n\r\n");
  EXPECT_EQ(connection.read().status, 200u);
  EXPECT_EQ(connection.read().status, 404u);
}

TEST_F(ServerLimitsTest, Http10ClientsKeepTheConnectionOnlyWhenTheyAsk) {
  RawConnection asking(port_);
  asking.send("GET /api/status HTTP/1.0\r\nHost: " + hostHeader() + "\r\nConnection: keep-alive\r\n\r\n");
  RawResponse first = asking.read();
  EXPECT_EQ(first.status, 200u);
  EXPECT_EQ(first.header("Connection"), "keep-alive");
  asking.send("GET /api/status HTTP/1.0\r\nHost: " + hostHeader() + "\r\n\r\n");
  RawResponse second = asking.read();
  EXPECT_EQ(second.status, 200u);
  EXPECT_EQ(second.header("Connection"), "close");
  EXPECT_TRUE(asking.closedWithin(std::chrono::seconds(3)));
}

TEST_F(ServerLimitsTest, SlowClientIsCutOffAndDelaysNobody) {
  RawConnection slow(port_);
  const std::string request = "GET / HTTP/1.1\r\nHost: " + hostHeader() + "\r\n\r\n";
  auto start = Clock::now();
  std::thread dribble([&] {
    // One byte a second: the headers can never be complete within 5 s.
    for (std::size_t i = 0; i < 8 && i < request.size(); ++i) {
      slow.send(std::string(1, request[i]));
      std::this_thread::sleep_for(1s);
    }
  });
  // Meanwhile other connections are served at once.
  std::this_thread::sleep_for(1500ms);
  auto before_page = Clock::now();
  EXPECT_EQ(get("/").status, 200u);
  EXPECT_LT(Clock::now() - before_page, 2s);
  dribble.join();
  EXPECT_TRUE(slow.closedWithin(2s));
  EXPECT_GE(Clock::now() - start, 5s);
}

TEST_F(ServerLimitsTest, WaitingForTheAppLockDelaysNeitherPageNorReads) {
  std::unique_lock held(app_->mu);
  RawConnection waiting(port_);
  waiting.send("GET /api/status HTTP/1.1\r\nHost: " + hostHeader() + "\r\n\r\n");
  std::this_thread::sleep_for(200ms);

  auto before = Clock::now();
  EXPECT_EQ(get("/").status, 200u);
  // A refusal by the gate needs no lock either.
  EXPECT_EQ(exchange("GET /api/status HTTP/1.1\r\nHost: evil.example\r\n\r\n").status, 403u);
  EXPECT_LT(Clock::now() - before, 2s);

  held.unlock();
  EXPECT_EQ(waiting.read().status, 200u);
}

// Slow: the reply of a request that waited past the 20 s write limit is lost
// with its connection, though the request itself still ran.
TEST_F(ServerLimitsTest, ReplyLaterThanTheWriteLimitIsLost) {
  std::unique_lock held(app_->mu);
  RawConnection waiting(port_);
  waiting.send("GET /api/status HTTP/1.1\r\nHost: " + hostHeader() + "\r\n\r\n");
  std::this_thread::sleep_for(21s);
  held.unlock();
  RawResponse response = waiting.read(false, 3s);
  EXPECT_FALSE(response.received);
}

TEST_F(ServerLimitsTest, MalformedRequestsAreRefusedAndServingGoesOn) {
  const std::string cases[] = {
      "NOT HTTP AT ALL\r\n\r\n",
      "GET / HTTP/1.1\r\nHost " + hostHeader() + "\r\n\r\n",
      "GET /api/%zz HTTP/1.1\r\nHost: " + hostHeader() + "\r\n\r\n",
      "GET * HTTP/1.1\r\nHost: " + hostHeader() + "\r\n\r\n",
      "POST /api/state HTTP/1.1\r\nHost: " + hostHeader() +
          "\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
  };
  for (const auto& raw : cases) {
    SCOPED_TRACE(raw);
    RawResponse response = exchange(raw);
    ASSERT_TRUE(response.received);
    EXPECT_EQ(response.status, 400u);
  }
  EXPECT_EQ(get("/api/status").status, 200u);
}

}  // namespace
}  // namespace tw::testing
