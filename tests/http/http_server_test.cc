// How the local server reads requests off a connection, over real sockets.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/http/http_server.h"
#include "tests/support/host_fixtures.h"

namespace tw::testing {
namespace {

using namespace std::chrono_literals;

class HttpServerTest : public ServerFixture {};

// The server finds the end of the header block itself, across reads, so a
// request cut anywhere (inside "\r\n\r\n", inside a header, between header
// and body) must get the answer the whole request gets.
TEST_F(HttpServerTest, RequestSplitAtAnyPointAcrossTwoWritesGetsTheSameAnswer) {
  const std::string save = R"({"state":{"songs":[],"playlists":[],"entries":[]},"rev":7})";
  const std::string requests[] = {
      "GET /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n",
      "POST /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\nX-Trackwell-CSRF: " + app_->csrf +
          "\r\nContent-Length: " + std::to_string(save.size()) + "\r\n\r\n" + save,
  };
  const std::string answers[] = {
      "{\"rev\":0,\"state\":null}\n",
      "{\"error\":\"Another tab updated your data. Reload to continue.\"}\n",
  };
  for (std::size_t r = 0; r < std::size(requests); ++r) {
    const std::string& request = requests[r];
    for (std::size_t cut = 1; cut < request.size(); ++cut) {
      SCOPED_TRACE("request " + std::to_string(r) + " cut after byte " + std::to_string(cut));
      RawConnection connection(port_);
      ASSERT_TRUE(connection.send(request.substr(0, cut)));
      // Long enough for the server to read the first part on its own.
      std::this_thread::sleep_for(2ms);
      ASSERT_TRUE(connection.send(request.substr(cut)));
      RawResponse response = connection.read(false, 5s);
      ASSERT_TRUE(response.received);
      EXPECT_EQ(response.body, answers[r]);
      // The connection stays in step for the next request.
      ASSERT_TRUE(connection.send(request));
      EXPECT_EQ(connection.read(false, 5s).body, answers[r]);
    }
  }
}

// Two requests whose boundary falls anywhere in one write: each is answered
// once, in order.
TEST_F(HttpServerTest, PipelinedRequestsSplitAnywhereAreAnsweredInOrder) {
  const std::string first = "GET /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n";
  const std::string second = "GET /nothing HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n";
  const std::string both = first + second;
  for (std::size_t cut = 1; cut < both.size(); ++cut) {
    SCOPED_TRACE("cut after byte " + std::to_string(cut));
    RawConnection connection(port_);
    ASSERT_TRUE(connection.send(both.substr(0, cut)));
    std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(connection.send(both.substr(cut)));
    RawResponse state = connection.read(false, 5s);
    EXPECT_EQ(state.status, 200u);
    EXPECT_EQ(state.body, "{\"rev\":0,\"state\":null}\n");
    RawResponse missing = connection.read(false, 5s);
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.body, "404 page not found\n");
  }
}

// A body of several MiB is read straight into its place in large reads; its
// pieces may arrive unevenly, and its last one may carry the next request.
TEST_F(HttpServerTest, LargeBodyInUnevenPiecesIsReadWholeAndTheNextRequestAfterIt) {
  const std::string pad(3 * 1'048'576, 'p');
  const std::string state = R"({"songs":[],"playlists":[],"entries":[],"pad":")" + pad + "\"}";
  const std::string save = "{\"rev\":0,\"state\":" + state + "}";
  const std::string request = "POST /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " +
                              sessionCookie() + "\r\nX-Trackwell-CSRF: " + app_->csrf +
                              "\r\nContent-Length: " + std::to_string(save.size()) + "\r\n\r\n" + save;
  const std::string next = "GET /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nCookie: " + sessionCookie() + "\r\n\r\n";
  const std::size_t bodyStart = request.size() - save.size();
  // Cut inside the header block, just after it, inside the body and one
  // byte before its end.
  const std::size_t cuts[] = {bodyStart - 3, bodyStart + 1, bodyStart + 16'385, bodyStart + 1'048'581,
                              request.size() - 1};
  RawConnection connection(port_);
  std::size_t sent = 0;
  for (std::size_t cut : cuts) {
    ASSERT_TRUE(connection.send(request.substr(sent, cut - sent)));
    sent = cut;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(connection.send(request.substr(sent) + next));
  RawResponse saved = connection.read(false, 10s);
  EXPECT_EQ(saved.status, 200u);
  EXPECT_EQ(saved.body, "{\"rev\":1}\n");
  RawResponse stored = connection.read(false, 10s);
  EXPECT_EQ(stored.status, 200u);
  EXPECT_EQ(stored.body, "{\"rev\":1,\"state\":" + state + "}\n");
}

// A watcher sees the body grow in place, piece by piece, up to the whole of
// it, and goes with the request to its handler; one whose connection is cut
// goes with the connection, before its body.
TEST(HttpServerBodyWatcher, SeesTheBodyGrowInPlaceAndGoesWithTheRequest) {
  struct Seen final : BodyWatcher {
    void arrived(std::string_view body) override {
      std::lock_guard lock(mu);
      if (!sizes.empty() && body.data() != at) moved = true;
      if (!sizes.empty() && body.size() <= sizes.back()) shrank = true;
      at = body.data();
      sizes.push_back(body.size());
    }
    std::mutex mu;
    const char* at = nullptr;
    std::vector<std::size_t> sizes;
    bool moved = false;
    bool shrank = false;
  };
  std::mutex mu;
  std::vector<std::weak_ptr<Seen>> watchers;
  std::atomic<bool> handedOver{false};
  RequestHandlers handlers;
  handlers.watchBody = [&](const HttpRequest& request) -> std::shared_ptr<BodyWatcher> {
    if (request.path != "/watched") return nullptr;
    auto seen = std::make_shared<Seen>();
    std::lock_guard lock(mu);
    watchers.push_back(seen);
    return seen;
  };
  handlers.answerNow = [](const HttpRequest&) -> std::optional<HttpResponse> { return std::nullopt; };
  handlers.answerLocked = [&](const HttpRequest& request) -> HttpResponse {
    auto* seen = dynamic_cast<Seen*>(request.bodyWatcher.get());
    if (request.path != "/watched") return plainTextResponse(seen ? 500 : 200, "unwatched");
    if (!seen) return plainTextResponse(500, "no watcher");
    std::lock_guard lock(seen->mu);
    const bool whole = seen->sizes.back() == request.body.size() && seen->at == request.body.data() && !seen->moved &&
                       !seen->shrank && seen->sizes.size() > 1;
    handedOver = true;
    return plainTextResponse(whole ? 200 : 500, whole ? "whole" : "not as it arrived");
  };
  auto listening = HttpServer::listen("127.0.0.1", 0, handlers);
  ASSERT_TRUE(listening.ok()) << listening.error().message();
  std::unique_ptr<HttpServer> server = std::move(*listening);
  std::thread serving([&] { (void)server->serve(1); });
  const unsigned short port = server->port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  std::string body(3 * 1'048'576 + 17, 'b');
  for (std::size_t i = 0; i < body.size(); i += 4093) body[i] = static_cast<char>('a' + i % 26);

  for (const char* path : {"/watched", "/other"}) {
    SCOPED_TRACE(path);
    const std::string request = std::string("POST ") + path + " HTTP/1.1\r\n" + host +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    RawConnection connection(port);
    // Some of the body with the header block, the rest in uneven pieces.
    const std::size_t cuts[] = {request.size() - body.size() + 100, request.size() / 3, request.size() - 1};
    std::size_t sent = 0;
    for (std::size_t cut : cuts) {
      ASSERT_TRUE(connection.send(request.substr(sent, cut - sent)));
      sent = cut;
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(connection.send(request.substr(sent)));
    RawResponse response = connection.read(false, 10s);
    EXPECT_EQ(response.status, 200u) << response.body;
  }
  EXPECT_TRUE(handedOver);

  {
    SCOPED_TRACE("cut off halfway");
    RawConnection connection(port);
    ASSERT_TRUE(connection.send("POST /watched HTTP/1.1\r\n" + host + "Content-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, body.size() / 2)));
    std::this_thread::sleep_for(50ms);
  }
  // Every watcher has gone with its request or its connection.
  bool gone = false;
  for (int wait = 0; wait < 200 && !gone; ++wait) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard lock(mu);
    gone = watchers.size() == 2 && watchers[0].expired() && watchers[1].expired();
  }
  EXPECT_TRUE(gone);

  server->stop();
  serving.join();
}

}  // namespace
}  // namespace tw::testing
