// Clients that try to stop, swell or crowd out the local server, over real
// sockets: every one of them may cost at most its own connection.

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/http/http_server.h"
#include "tests/support/host_fixtures.h"

namespace tw::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HostileClientTest : public ServerFixture {
 protected:
  // Chunked bodies go only to a route that takes a body, from a client
  // that passed every check.
  std::string chunkedStateRequest(const std::string& body) {
    return "POST /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() +
           "\r\nX-Trackwell-CSRF: " + app_->csrf + "\r\nTransfer-Encoding: chunked\r\n\r\n" + body;
  }

  void expectPageServed() {
    RawResponse page = get("/");
    EXPECT_EQ(page.status, 200u);
  }
};

// The HTTP library throws on a trailer field of 65,534 bytes or more; the
// server must refuse such a trailer before the library sees it, and go on.
TEST_F(HostileClientTest, HugeTrailerFieldIsRefusedAndThePageStillServed) {
  for (std::size_t size : {65533u, 65534u, 65535u, 200000u}) {
    SCOPED_TRACE("trailer field of " + std::to_string(size) + " bytes");
    RawConnection connection(port_);
    connection.send(chunkedStateRequest("0\r\nX-Trailer: " + std::string(size, 'a') + "\r\n\r\n"));
    RawResponse refused = connection.read(false, 5s);
    ASSERT_TRUE(refused.received);
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.header("Connection"), "close");
    expectPageServed();
  }
}

// A chunk's size line (with its extensions) and the trailer block may each
// be as long as the header block may, and not one byte longer.
TEST_F(HostileClientTest, ChunkLineAndTrailerBlockOf16KiBAreServedAndOneByteMoreRefused) {
  struct Case {
    const char* name;
    // A chunked body whose bounded part is exactly `size` bytes.
    std::function<std::string(std::size_t)> body;
  };
  const Case cases[] = {
      {"chunk line",
       [](std::size_t size) {
         // "1;e=" + padding + "\r\n" is the line; then the chunk and the end.
         return "1;e=" + std::string(size - 6, 'a') + "\r\nx\r\n0\r\n\r\n";
       }},
      {"trailer block",
       [](std::size_t size) {
         // "0\r\n", one field line, and the closing blank line.
         return "0\r\nX-Pad: " + std::string(size - 3 - 7 - 2 - 2, 'a') + "\r\n\r\n";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // At the limit the body reaches the handler, which finds no state in it.
    RawResponse at_limit = exchange(chunkedStateRequest(c.body(16384)));
    EXPECT_EQ(at_limit.status, 400u);
    EXPECT_EQ(at_limit.body, "{\"error\":\"Invalid state\"}\n");
    RawResponse over = exchange(chunkedStateRequest(c.body(16385)));
    ASSERT_TRUE(over.received);
    EXPECT_EQ(over.status, 400u);
    EXPECT_EQ(over.body, "400 Bad Request\n");
  }
}

// A request part that never ends is refused as soon as it outgrows the
// bound, long before the 15 s request limit would end it.
TEST_F(HostileClientTest, EndlessChunkLineOrTrailerIsRefusedAtOnce) {
  const struct {
    const char* name;
    std::string start;
    std::string repeated;
  } cases[] = {
      {"endless chunk extension", "1;ext=", "a"},
      {"endless trailer field", "0\r\nX-Trailer: ", "a"},
      {"endless trailer fields", "0\r\n", "X-T: a\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port_);
    std::string endless = c.start;
    while (endless.size() < 65536) endless += c.repeated;
    const auto start = Clock::now();
    ASSERT_TRUE(connection.send(chunkedStateRequest(endless)));
    RawResponse refused = connection.read(false, 5s);
    ASSERT_TRUE(refused.received);
    EXPECT_EQ(refused.status, 400u);
    EXPECT_LT(Clock::now() - start, 2s);
    expectPageServed();
  }
}

// 1,000 connections that send nothing must not keep the artist from the
// page: each load is answered within a second, every time.
TEST_F(HostileClientTest, PageIsAnsweredWithinASecondBesideAThousandIdleConnections) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  idle.reserve(1000);
  for (int i = 0; i < 1000; ++i) idle.push_back(std::make_unique<RawConnection>(port_));
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const auto start = Clock::now();
    RawConnection connection(port_);
    connection.send("GET / HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n");
    RawResponse page = connection.read(false, 1s);
    EXPECT_TRUE(page.received);
    EXPECT_EQ(page.status, 200u);
    EXPECT_LT(Clock::now() - start, 1s);
    // The API answers too.
    RawResponse status = get("/api/status");
    EXPECT_EQ(status.status, 200u);
  }
}

// Four places; whoever waited longest without a complete request gives
// theirs up, and a request being answered is never the one closed.
class ConnectionCapTest : public ServerFixture {
 protected:
  ConnectionCapTest() {
    limits_.maxConnections = 4;
    limits_.pressureConnections = 100;
  }
};

TEST_F(ConnectionCapTest, NewConnectionAtTheCapTakesThePlaceOfTheLongestWaiting) {
  // The oldest connection is busy: its request waits for the app lock.
  std::unique_lock held(app_->mu);
  RawConnection busy(port_);
  busy.send("GET /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n");
  std::this_thread::sleep_for(50ms);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    // The partial request makes its waiting time count from now on.
    idle.back()->send("GET / HTTP/1.1\r\n");
    std::this_thread::sleep_for(50ms);
  }
  // At the cap (four open): a fifth connection is served.
  RawResponse page = get("/");
  EXPECT_EQ(page.status, 200u);
  // The first idle one made room; the later ones are still there.
  EXPECT_TRUE(idle[0]->closedWithin(1s));
  idle[2]->send("Host: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n");
  EXPECT_EQ(idle[2]->read(false, 2s).status, 200u);
  held.unlock();
  RawResponse state = busy.read(false, 2s);
  EXPECT_EQ(state.status, 200u);
  EXPECT_EQ(state.body, "{\"rev\":0,\"state\":null}\n");
}

// Three places, each taken by a connection in another phase: a new one
// takes the place of an idle keep-alive connection first, then of one
// still sending its headers, and never of one whose body is arriving.
class UploadCapTest : public ServerFixture {
 protected:
  UploadCapTest() {
    limits_.maxConnections = 3;
    limits_.pressureConnections = 100;
  }
};

TEST_F(UploadCapTest, UploadInFlightKeepsItsPlaceWhileIdleAndHalfSentConnectionsGiveTheirsUp) {
  // The set-up's own connection must be gone, or it would take a place.
  std::this_thread::sleep_for(200ms);
  const std::string save = "{\"rev\":0,\"state\":{\"songs\":[],\"playlists\":[],\"entries\":[]}}";
  const std::string body = save + std::string(200'000, ' ');
  // The oldest: an upload, a first part of its body sent.
  RawConnection upload(port_);
  upload.send("POST /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() +
              "\r\nX-Trackwell-CSRF: " + app_->csrf + "\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n\r\n" + body.substr(0, 1000));
  std::this_thread::sleep_for(50ms);
  // Then one still sending its headers, then an idle keep-alive one.
  RawConnection halfSent(port_);
  halfSent.send("GET / HTTP/1.1\r\n");
  std::this_thread::sleep_for(50ms);
  RawConnection idle(port_);
  idle.send("GET /api/status HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n");
  ASSERT_EQ(idle.read(false, 2s).status, 200u);
  std::this_thread::sleep_for(50ms);

  // At the cap: the idle one goes although it is the youngest.
  RawConnection first(port_);
  EXPECT_TRUE(idle.closedWithin(1s));
  // Then the half-sent one, though the upload waited longer.
  RawConnection second(port_);
  EXPECT_TRUE(halfSent.closedWithin(1s));
  // Then the newest connections make room for each other, oldest first.
  RawConnection third(port_);
  EXPECT_TRUE(first.closedWithin(1s));

  // The upload was never touched: the rest of its body is read and saved.
  upload.send(body.substr(1000));
  RawResponse saved = upload.read(false, 5s);
  EXPECT_EQ(saved.status, 200u);
  EXPECT_EQ(saved.body, "{\"rev\":1}\n");
}

TEST_F(UploadCapTest, WithOnlyAnUploadAndAnAnsweredRequestLeftTheNewcomerIsTurnedAway) {
  std::this_thread::sleep_for(200ms);
  const std::string save = "{\"rev\":0,\"state\":{\"songs\":[],\"playlists\":[],\"entries\":[]}}";
  RawConnection upload(port_);
  upload.send("POST /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() +
              "\r\nX-Trackwell-CSRF: " + app_->csrf + "\r\nContent-Length: " + std::to_string(save.size()) +
              "\r\n\r\n" + save.substr(0, 10));
  std::unique_lock held(app_->mu);
  RawConnection busy(port_);
  busy.send("GET /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n");
  RawConnection halfSent(port_);
  halfSent.send("GET / HTTP/1.1\r\n");
  std::this_thread::sleep_for(100ms);
  // The half-sent one makes room; once the newcomer's request waits for
  // an answer too, nothing can.
  RawConnection first(port_);
  EXPECT_TRUE(halfSent.closedWithin(1s));
  first.send("GET /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n");
  std::this_thread::sleep_for(100ms);
  RawConnection turnedAway(port_);
  EXPECT_TRUE(turnedAway.closedWithin(1s));
  held.unlock();
  EXPECT_EQ(busy.read(false, 2s).status, 200u);
  EXPECT_EQ(first.read(false, 2s).status, 200u);
  upload.send(save.substr(10));
  RawResponse saved = upload.read(false, 5s);
  EXPECT_EQ(saved.status, 200u);
  EXPECT_EQ(saved.body, "{\"rev\":1}\n");
}

// Bodies still arriving hold at most the budget together: one that does
// not fit waits until another completes, or is answered 503 when none does
// in time; one larger than the whole budget never waits.
class BodyBudgetServerTest : public ServerFixture {
 protected:
  BodyBudgetServerTest() {
    limits_.maxPendingBodyBytes = 100'000;
    limits_.bodyBudgetWaitTime = 500ms;
  }

  // A state request whose revision is wrong, padded to `size` bytes: once
  // its body has been read whole, it is answered 409.
  std::string staleSave(std::size_t size) {
    const std::string json = "{\"rev\":99}";
    const std::string body = json + std::string(size - json.size(), ' ');
    return "POST /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() +
           "\r\nX-Trackwell-CSRF: " + app_->csrf + "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" +
           body;
  }

  static std::pair<std::string, std::string> split(const std::string& request, std::size_t keepBack) {
    return {request.substr(0, request.size() - keepBack), request.substr(request.size() - keepBack)};
  }
};

TEST_F(BodyBudgetServerTest, BodyThatDoesNotFitWaitsForAnotherToComplete) {
  auto [holderStart, holderEnd] = split(staleSave(60'000), 10'000);
  auto [waiterStart, waiterEnd] = split(staleSave(60'000), 10'000);
  RawConnection holder(port_);
  holder.send(holderStart);
  std::this_thread::sleep_for(100ms);
  RawConnection waiter(port_);
  waiter.send(waiterStart);
  waiter.send(waiterEnd);
  // Waiting, not answered.
  std::this_thread::sleep_for(200ms);
  holder.send(holderEnd);
  EXPECT_EQ(holder.read(false, 2s).status, 409u);
  // Admitted as the first completed: read whole and answered.
  RawResponse waited = waiter.read(false, 2s);
  EXPECT_EQ(waited.status, 409u) << waited.body;
  // Nothing is held any more: two fit side by side again.
  EXPECT_EQ(exchange(staleSave(50'000)).status, 409u);
}

TEST_F(BodyBudgetServerTest, BodyThatFindsNoRoomInTimeIsAnswered503AndTheBudgetRecovers) {
  auto [holderStart, holderEnd] = split(staleSave(60'000), 10'000);
  RawConnection holder(port_);
  holder.send(holderStart);
  std::this_thread::sleep_for(100ms);
  RawConnection refused(port_);
  refused.send(staleSave(60'000));
  RawResponse busy = refused.read(false, 3s);
  EXPECT_EQ(busy.status, 503u);
  EXPECT_EQ(busy.body,
            "{\"error\":\"Trackwell is receiving other large requests right now; try again in a moment\"}\n");
  EXPECT_EQ(busy.header("Connection"), "close");
  // Larger than the whole budget: refused at once, without a wait.
  const auto start = Clock::now();
  EXPECT_EQ(exchange(staleSave(100'001)).status, 503u);
  EXPECT_LT(Clock::now() - start, 400ms);
  // A holder that gives up returns its share: the next fits.
  holder.send(holderEnd);
  EXPECT_EQ(holder.read(false, 2s).status, 409u);
  EXPECT_EQ(exchange(staleSave(100'000)).status, 409u);
}

TEST_F(BodyBudgetServerTest, ClosedUploadGivesItsShareBack) {
  {
    auto [start, rest] = split(staleSave(90'000), 40'000);
    RawConnection gone(port_);
    gone.send(start);
    std::this_thread::sleep_for(100ms);
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(exchange(staleSave(90'000)).status, 409u);
}

// Four places, and refused clients drain for long: a connection that was
// answered and is only draining what its client still sends is the first to
// give its place up, before any that may still send a request.
class DrainingCapTest : public ServerFixture {
 protected:
  DrainingCapTest() {
    limits_.maxConnections = 4;
    limits_.pressureConnections = 100;
    limits_.lingerTime = 20s;
  }

  // A draining server has stopped sending but still reads; once it has
  // closed, what the client sends is answered with a reset.
  static bool stillRead(RawConnection& connection, std::chrono::milliseconds during) {
    const std::string chunk(1024, 'x');
    const auto until = Clock::now() + during;
    while (Clock::now() < until) {
      if (!connection.send(chunk)) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
};

TEST_F(DrainingCapTest, DrainingConnectionsGiveTheirPlacesUpFirst) {
  // The oldest connection has a request under way.
  RawConnection waiting(port_);
  waiting.send("GET / HTTP/1.1\r\n");
  std::this_thread::sleep_for(50ms);
  std::vector<std::unique_ptr<RawConnection>> draining;
  for (int i = 0; i < 3; ++i) {
    draining.push_back(std::make_unique<RawConnection>(port_));
    // Refused without a session; the client goes on sending its body.
    draining.back()->send("POST /api/state HTTP/1.1\r\nHost: " + hostHeader() +
                          "\r\nContent-Length: 4194304\r\n\r\n" + std::string(1024, 'x'));
    ASSERT_EQ(draining.back()->read(false, 2s).status, 401u);
    std::this_thread::sleep_for(50ms);
  }
  // At the cap: a page load is served, in place of the first draining one.
  const auto start = Clock::now();
  RawResponse page = get("/");
  EXPECT_EQ(page.status, 200u);
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_FALSE(stillRead(*draining[0], 1s));
  EXPECT_TRUE(stillRead(*draining[1], 300ms));
  waiting.send("Host: " + hostHeader() + "\r\n\r\n");
  EXPECT_EQ(waiting.read(false, 2s).status, 200u);
}

// From `pressureConnections` open on, a header block must come within the
// shorter limit; one connection fewer and the usual limit applies.
class ConnectionPressureTest : public ServerFixture {
 protected:
  ConnectionPressureTest() {
    limits_.pressureConnections = 3;
    limits_.pressuredHeaderReadTime = 300ms;
  }
};

TEST_F(ConnectionPressureTest, SlowHeaderIsCutOffSoonerOnlyUnderPressure) {
  // The set-up's own connection (the launch address) must be gone first, or
  // it would count as a third.
  std::this_thread::sleep_for(200ms);
  {
    RawConnection other(port_);
    RawConnection slow(port_);  // two open: no pressure
    slow.send("GET / HTTP/1.1\r\n");
    // Past the shorter limit, the request can still be completed.
    std::this_thread::sleep_for(800ms);
    slow.send("Host: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n");
    EXPECT_EQ(slow.read(false, 2s).status, 200u);
  }
  std::this_thread::sleep_for(100ms);
  RawConnection first(port_);
  RawConnection second(port_);
  std::this_thread::sleep_for(50ms);
  RawConnection slow(port_);  // three open: under pressure
  const auto start = Clock::now();
  slow.send("GET / HTTP/1.1\r\n");
  EXPECT_TRUE(slow.closedWithin(2s));
  EXPECT_LT(Clock::now() - start, 1s);
}

// A handler that throws costs its own connection and nothing else: the
// process serves on, and a request half-sent on another connection is
// still answered.
TEST(HttpServerExceptions, AThrowingHandlerClosesOnlyItsConnection) {
  RequestHandlers handlers;
  handlers.answerNow = [](const HttpRequest& request) -> std::optional<HttpResponse> {
    if (request.path == "/throw") throw std::runtime_error("handler failed");
    if (request.path == "/locked") return std::nullopt;
    return plainTextResponse(200, "ok");
  };
  handlers.answerLocked = [](const HttpRequest&) -> HttpResponse {
    throw std::length_error("field value too large");
  };
  auto listening = HttpServer::listen("127.0.0.1", 0, handlers);
  ASSERT_TRUE(listening.ok()) << listening.error().message();
  std::unique_ptr<HttpServer> server = std::move(*listening);
  std::thread serving([&] { (void)server->serve(1); });
  const unsigned short port = server->port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";

  RawConnection waiting(port);
  waiting.send("GET /fine HTTP/1.1\r\n");
  for (const char* path : {"/throw", "/locked"}) {
    SCOPED_TRACE(path);
    RawConnection failing(port);
    failing.send(std::string("GET ") + path + " HTTP/1.1\r\n" + host);
    EXPECT_FALSE(failing.read(false, 2s).received);
  }
  waiting.send(host);
  RawResponse answered = waiting.read(false, 2s);
  EXPECT_EQ(answered.status, 200u);
  EXPECT_EQ(answered.body, "ok\n");

  server->stop();
  serving.join();
}

}  // namespace
}  // namespace tw::testing
