// Size and time limits of the local server, over real sockets. The time
// limits are tested on a server given short ones, at both sides of each.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/host_fixtures.h"

namespace tw::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ServerLimitsTest : public ServerFixture {
 protected:
  // A GET of the page padded with one header so the whole header block
  // (request line to the blank line) is exactly `size` bytes.
  std::string pageRequestOfHeaderSize(std::size_t size) {
    std::string head = "GET / HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\nX-Pad: ";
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

TEST_F(ServerLimitsTest, BodyAtTheLimitIsDecodedAndOneByteMoreIsNot) {
  // Whitespace after a valid request keeps the body valid JSON, so only
  // its length decides between the two answers.
  const std::string request_json = "{\"rev\":7}";
  auto padded = [&](std::size_t size) {
    return request_json + std::string(size - request_json.size(), ' ');
  };
  RawResponse at_limit = post("/api/state", padded(kMaxRequestBodyBytes));
  EXPECT_EQ(at_limit.status, 409u) << at_limit.body;
  RawResponse over = post("/api/state", padded(kMaxRequestBodyBytes + 1));
  ASSERT_TRUE(over.received);
  EXPECT_EQ(over.status, 413u);
  EXPECT_EQ(over.body, "{\"error\":\"Request body too large\"}\n");
}

TEST_F(ServerLimitsTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  RawConnection connection(port_);
  for (int i = 0; i < 3; ++i) {
    connection.send("GET /api/status HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n");
    RawResponse response = connection.read();
    ASSERT_EQ(response.status, 200u);
  }
  // Two requests sent at once are answered in order.
  connection.send("GET /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() +
                  "\r\n\r\nGET /nothing HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n");
  EXPECT_EQ(connection.read().status, 200u);
  EXPECT_EQ(connection.read().status, 404u);
}

TEST_F(ServerLimitsTest, Http10ClientsKeepTheConnectionOnlyWhenTheyAsk) {
  RawConnection asking(port_);
  asking.send("GET /api/status HTTP/1.0\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\nConnection: keep-alive\r\n\r\n");
  RawResponse first = asking.read();
  EXPECT_EQ(first.status, 200u);
  EXPECT_EQ(first.header("Connection"), "keep-alive");
  asking.send("GET /api/status HTTP/1.0\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n");
  RawResponse second = asking.read();
  EXPECT_EQ(second.status, 200u);
  EXPECT_EQ(second.header("Connection"), "close");
  EXPECT_TRUE(asking.closedWithin(std::chrono::seconds(3)));
}

TEST_F(ServerLimitsTest, WaitingForTheAppLockDelaysNeitherPageNorReads) {
  std::unique_lock held(app_->mu);
  RawConnection waiting(port_);
  waiting.send("GET /api/status HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n");
  std::this_thread::sleep_for(200ms);

  auto before = Clock::now();
  EXPECT_EQ(get("/").status, 200u);
  // A refusal by the gate needs no lock either.
  EXPECT_EQ(exchange("GET /api/status HTTP/1.1\r\nHost: evil.example\r\n\r\n").status, 403u);
  EXPECT_LT(Clock::now() - before, 2s);

  held.unlock();
  EXPECT_EQ(waiting.read().status, 200u);
}

TEST_F(ServerLimitsTest, MalformedRequestsAreRefusedAndServingGoesOn) {
  const std::string cases[] = {
      "NOT HTTP AT ALL\r\n\r\n",
      "GET / HTTP/1.1\r\nHost " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n",
      "GET /api/%zz HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n",
      "GET * HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n",
      "POST /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() +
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


// The same server with every time limit short, so each can be tested on both
// of its sides without waiting out the product's values.
class ServerTimeLimitsTest : public ServerFixture {
 protected:
  static constexpr auto kHeaderRead = 500ms;
  static constexpr auto kRequestRead = 2000ms;
  static constexpr auto kResponseWrite = 500ms;
  static constexpr auto kIdle = 600ms;
  static constexpr auto kLinger = 600ms;

  ServerTimeLimitsTest() {
    limits_.headerReadTime = kHeaderRead;
    limits_.requestReadTime = kRequestRead;
    limits_.responseWriteTime = kResponseWrite;
    limits_.idleTime = kIdle;
    limits_.lingerTime = kLinger;
  }

  std::string statusRequest() { return "GET /api/status HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n"; }

  // A save of the empty workspace at a revision, split after its headers.
  std::pair<std::string, std::string> saveRequestHeadAndBody(int rev = 0) {
    const std::string body =
        R"({"state":{"songs":[],"playlists":[],"entries":[]},"rev":)" + std::to_string(rev) + "}";
    return {"POST /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\nX-Trackwell-CSRF: " + app_->csrf +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n",
            body};
  }
};

TEST_F(ServerTimeLimitsTest, HeadersCompletedWithinTheHeaderLimitAreServed) {
  RawConnection connection(port_);
  const std::string request = statusRequest();
  connection.send(request.substr(0, 10));
  std::this_thread::sleep_for(kHeaderRead / 2);
  connection.send(request.substr(10));
  EXPECT_EQ(connection.read().status, 200u);
}

TEST_F(ServerTimeLimitsTest, SlowClientIsCutOffAtTheHeaderLimitAndDelaysNobody) {
  RawConnection slow(port_);
  const std::string request = statusRequest();
  auto start = Clock::now();
  std::thread dribble([&] {
    // One byte every 100 ms: the headers cannot be complete within the limit.
    for (std::size_t i = 0; i < 10; ++i) {
      slow.send(std::string(1, request[i]));
      std::this_thread::sleep_for(100ms);
    }
  });
  // Meanwhile other connections are served at once.
  std::this_thread::sleep_for(150ms);
  auto before_page = Clock::now();
  EXPECT_EQ(get("/").status, 200u);
  EXPECT_LT(Clock::now() - before_page, 2s);
  dribble.join();
  EXPECT_TRUE(slow.closedWithin(2s));
  EXPECT_GE(Clock::now() - start, kHeaderRead);
  EXPECT_FALSE(slow.read(false, 200ms).received);
}

// The write limit counts from the end of the headers, so, as in the
// product, it must outlast the request limit for a slow body to be answered.
class ServerBodyTimeLimitTest : public ServerTimeLimitsTest {
 protected:
  ServerBodyTimeLimitTest() { limits_.responseWriteTime = kRequestRead + 2s; }
};

// The body may arrive after the header limit, within the request limit.
TEST_F(ServerBodyTimeLimitTest, BodyMayTakeUntilTheRequestLimitAndNoLonger) {
  const auto [head, body] = saveRequestHeadAndBody();
  {
    RawConnection connection(port_);
    connection.send(head + body.substr(0, 5));
    std::this_thread::sleep_for(kHeaderRead * 2);
    connection.send(body.substr(5));
    RawResponse saved = connection.read();
    EXPECT_EQ(saved.status, 200u) << saved.body;
    EXPECT_EQ(saved.body, "{\"rev\":1}\n");
  }
  RawConnection unfinished(port_);
  auto start = Clock::now();
  unfinished.send(head + body.substr(0, 5));
  EXPECT_TRUE(unfinished.closedWithin(kRequestRead + 3s));
  EXPECT_GE(Clock::now() - start, kRequestRead);
  EXPECT_EQ(get("/api/state").body,
            "{\"rev\":1,\"state\":{\"songs\":[],\"playlists\":[],\"entries\":[]}}\n");
}

// A reply that waited past the write limit is lost with its connection,
// though the request itself still ran; one that waited less is sent.
TEST_F(ServerTimeLimitsTest, ReplyLaterThanTheWriteLimitIsLostButTheRequestRan) {
  {
    const auto [head, body] = saveRequestHeadAndBody(0);
    std::unique_lock held(app_->mu);
    RawConnection waiting(port_);
    waiting.send(head + body);
    std::this_thread::sleep_for(kResponseWrite / 5);
    held.unlock();
    EXPECT_EQ(waiting.read().body, "{\"rev\":1}\n");
  }
  const auto [head, body] = saveRequestHeadAndBody(1);
  std::unique_lock held(app_->mu);
  RawConnection waiting(port_);
  waiting.send(head + body);
  std::this_thread::sleep_for(kResponseWrite * 2);
  held.unlock();
  EXPECT_FALSE(waiting.read(false, 3s).received);
  EXPECT_EQ(get("/api/state").body,
            "{\"rev\":2,\"state\":{\"songs\":[],\"playlists\":[],\"entries\":[]}}\n");
}

TEST_F(ServerTimeLimitsTest, KeepAliveConnectionWaitsUpToTheIdleLimit) {
  RawConnection connection(port_);
  connection.send(statusRequest());
  ASSERT_EQ(connection.read().status, 200u);
  std::this_thread::sleep_for(kIdle / 3);
  connection.send(statusRequest());
  ASSERT_EQ(connection.read().status, 200u);
  auto answered = Clock::now();
  EXPECT_TRUE(connection.closedWithin(kIdle + 3s));
  EXPECT_GE(Clock::now() - answered, kIdle);
}

// After refusing a body over the limit the server reads and drops what the
// client still sends, for the linger time, then closes.
TEST_F(ServerTimeLimitsTest, RefusedOversizedBodyIsDrainedForTheLingerTime) {
  RawConnection connection(port_);
  connection.send("POST /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\nX-Trackwell-CSRF: " +
                  app_->csrf + "\r\nContent-Length: " + std::to_string(kMaxRequestBodyBytes + 1) + "\r\n\r\n");
  RawResponse refused = connection.read();
  ASSERT_EQ(refused.status, 413u);
  EXPECT_EQ(refused.header("Connection"), "close");
  auto answered = Clock::now();
  const std::string chunk(1024, 'x');
  bool accepted = true;
  while (accepted && Clock::now() - answered < kLinger + 5s) {
    accepted = connection.send(chunk);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(accepted) << "the server never closed";
  EXPECT_GE(Clock::now() - answered, kLinger);
}

}  // namespace
}  // namespace tw::testing
