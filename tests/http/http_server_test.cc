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

}  // namespace
}  // namespace tw::testing
