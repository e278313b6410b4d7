// How the local server reads requests off a connection, over real sockets.

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tw::testing
