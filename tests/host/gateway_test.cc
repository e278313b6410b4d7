// The gateway and the page handler against the running server.

#include <string>

#include <gtest/gtest.h>

#include "page/embedded_page.h"
#include "tests/host/fixtures.h"

namespace tw::testing {
namespace {

// Writes raw HTTP requests to the running server and compares status, headers and body with tables
// of expected answers. request() turns a table row into request text, while token() and local()
// supply values the server accepts, so a row can spoil one thing and leave the rest valid.
// Requests that request() cannot express, such as two Host headers, go straight to exchange() or
// over a RawConnection. GoogleTest builds a new fixture for each test, which is why revision 0 can
// be expected. The exits_ counter shows whether a quit request took effect.
class GatewayTest : public ServerFixture {
 protected:
  // A request with every header spelled out by the case.
  RawResponse request(const std::string& method, const std::string& path,
                      const std::string& host, const std::string& extraHeaders) {
    // The path goes in unescaped, so a row can carry a query string or odd spelling exactly as
    // written.
    std::string raw = method + " " + path + " HTTP/1.1\r\n";
    if (!host.empty()) raw += "Host: " + host + "\r\n";
    // Content-Length follows extraHeaders directly, so a non-empty extraHeaders must end with its
    // own CRLF, or the two headers would run together.
    raw += extraHeaders + "Content-Length: 0\r\n\r\n";
    // A HEAD reply may announce a length without sending a body, so the reader has to be told not
    // to wait for one.
    return exchange(raw, method == "HEAD");
  }
  // Returns a whole header line with its CRLF, so it can be joined to other header lines without a
  // separator.
  std::string token() const { return "X-Trackwell-CSRF: " + app_->csrf + "\r\n"; }
  std::string local() const { return "127.0.0.1:" + std::to_string(port_); }
};

// Rows are sent one by one, each as a complete request. A 400 "Invalid state" here means the
// request passed the host, origin and token checks: the body is empty, so the state handler is
// where it stops.
TEST_F(GatewayTest, AnswersEveryRowOfTheTable) {
  const std::string p = std::to_string(port_);
  struct Case {
    std::string method, path, host, headers;
    unsigned status;
    // Empty means the body is not compared, as for /api/status; it must still be non-empty and end
    // in a newline.
    std::string body;
  };
  const std::string good_token = token();
  std::string upper = app_->csrf;
  // The token must match in exact case, so its upper-case form has to be refused. This needs a
  // token with at least one lower-case letter. The cast to unsigned char matters because
  // std::toupper is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Case cases[] = {
      {"GET", "/api/status", "127.0.0.1:" + p, "", 200, ""},
      {"GET", "/api/status", "localhost:" + p, "", 200, ""},
      {"GET", "/api/status", "evil.example:" + p, "", 403, "{\"error\":\"Invalid local host\"}\n"},
      {"GET", "/api/status", "localhost", "", 403, "{\"error\":\"Invalid local host\"}\n"},
      {"GET", "/api/status", ":" + p, "", 403, "{\"error\":\"Invalid local host\"}\n"},
      {"GET", "/api/status", "127.0.0.1:" + p + ".evil.example", "", 403,
       "{\"error\":\"Invalid local host\"}\n"},
      {"GET", "/api/status", "LOCALHOST:" + p, "", 403, "{\"error\":\"Invalid local host\"}\n"},
      {"POST", "/api/state", "127.0.0.1:" + p, "Origin: null\r\n" + good_token, 403,
       "{\"error\":\"Invalid origin\"}\n"},
      {"POST", "/api/state", "127.0.0.1:" + p, "Origin: http://127.0.0.1\r\n" + good_token, 403,
       "{\"error\":\"Invalid origin\"}\n"},
      {"POST", "/api/state", "127.0.0.1:" + p,
       "Origin: https://127.0.0.1:" + p + "\r\n" + good_token, 403,
       "{\"error\":\"Invalid origin\"}\n"},
      {"POST", "/api/state", "127.0.0.1:" + p, "", 403,
       "{\"error\":\"Request security check failed\"}\n"},
      {"POST", "/api/state", "127.0.0.1:" + p, "X-Trackwell-CSRF: " + upper + "\r\n", 403,
       "{\"error\":\"Request security check failed\"}\n"},
      {"POST", "/api/state", "127.0.0.1:" + p,
       "X-Trackwell-CSRF: " + app_->csrf.substr(1) + "\r\n", 403,
       "{\"error\":\"Request security check failed\"}\n"},
      // The header name may be written in any case.
      {"POST", "/api/state", "127.0.0.1:" + p, "x-trackwell-csrf: " + app_->csrf + "\r\n", 400,
       "{\"error\":\"Invalid state\"}\n"},
      {"POST", "/api/state", "127.0.0.1:" + p,
       "Origin: http://localhost:" + p + "\r\n" + good_token, 400,
       "{\"error\":\"Invalid state\"}\n"},
      {"PUT", "/api/state", "127.0.0.1:" + p, "", 405, "{\"error\":\"Method not allowed\"}\n"},
      {"GET", "/api/quit", "127.0.0.1:" + p, "", 405, "{\"error\":\"Method not allowed\"}\n"},
      {"POST", "/api/status", "127.0.0.1:" + p, good_token, 405,
       "{\"error\":\"Method not allowed\"}\n"},
      // A lower-case method skips the origin and token tests, then meets 405.
      {"post", "/api/quit", "127.0.0.1:" + p, "Origin: http://evil.example\r\n", 405,
       "{\"error\":\"Method not allowed\"}\n"},
      {"post", "/api/nothing", "127.0.0.1:" + p, "", 404, "{\"error\":\"Not found\"}\n"},
      {"GET", "/api/STATE", "127.0.0.1:" + p, "", 404, "{\"error\":\"Not found\"}\n"},
      {"GET", "/api/", "127.0.0.1:" + p, "", 404, "{\"error\":\"Not found\"}\n"},
      {"GET", "/api/state/", "127.0.0.1:" + p, "", 404, "{\"error\":\"Not found\"}\n"},
      // The query string is not part of the path.
      {"GET", "/api/state?x=1", "127.0.0.1:" + p, "", 200, "{\"rev\":0,\"state\":null}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " host=" + c.host + " " + c.headers);
    RawResponse response = request(c.method, c.path, c.host, c.headers);
    // Stops the whole test when no reply came, since the checks below would only repeat that
    // failure.
    ASSERT_TRUE(response.received);
    EXPECT_EQ(response.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(response.body, c.body);
    }
    // These headers are checked for refusals as well as successes, so an error path that skips
    // them fails here.
    EXPECT_EQ(response.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(response.header("Cache-Control"), "no-store");
    EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(response.header("X-Frame-Options"), "DENY");
    EXPECT_EQ(response.header("Referrer-Policy"), "no-referrer");
    // Must stay an ASSERT, because back() on an empty string is undefined.
    ASSERT_FALSE(response.body.empty());
    EXPECT_EQ(response.body.back(), '\n');
  }
  // Both /api/quit rows end in 405, so no exit may have been counted.
  EXPECT_EQ(exits_.load(), 0);
}

TEST_F(GatewayTest, QuitWithoutOriginButWithTokenPasses) {
  RawResponse response = request("POST", "/api/quit", local(), token());
  EXPECT_EQ(response.status, 200u);
  EXPECT_EQ(response.body, "{\"ok\":true}\n");
  // The delayed exit must come before this fixture goes away.
  for (int i = 0; i < 200 && exits_.load() == 0; ++i) {
    // The exit comes after the reply, so the loop polls for up to 200 × 10 ms = 2 s and stops
    // early once it is counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(exits_.load(), 1);
}

// Requests whose host cannot be trusted never reach a handler: none of them
// may end the process, and the stored revision stays where it was.
TEST_F(GatewayTest, HostileHostFormsNeverReachAHandler) {
  const std::string p = std::to_string(port_);
  const std::string quit_body = "Content-Length: 0\r\n\r\n";
  // Every quit request below carries the valid token, which leaves the host as the reason for its
  // refusal.
  const std::string auth = token();
  struct Case {
    std::string name, raw;
    unsigned status;
  };
  // Missing or repeated Host headers break HTTP/1.1 itself and give 400. A single host that is
  // well placed but not ours gives 403. In absolute form the host in the target decides, so a
  // correct Host header does not rescue the request.
  const Case cases[] = {
      {"no Host", "POST /api/quit HTTP/1.1\r\n" + auth + quit_body, 400},
      {"two Host headers",
       "POST /api/quit HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nHost: evil.example\r\n" + auth +
           quit_body,
       400},
      {"port only", "POST /api/quit HTTP/1.1\r\nHost: :" + p + "\r\n" + auth + quit_body, 403},
      {"suffix", "POST /api/quit HTTP/1.1\r\nHost: 127.0.0.1:" + p + ".evil.example\r\n" + auth +
                     quit_body,
       403},
      {"absolute form naming another host",
       "POST http://evil.example/api/quit HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + auth +
           quit_body,
       403},
      {"absolute form naming another host for the page",
       "GET http://evil.example/ HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawResponse response = exchange(c.raw);
    ASSERT_TRUE(response.received);
    EXPECT_EQ(response.status, c.status);
  }
  // An absolute-form target naming this server itself is fine.
  RawResponse own = exchange("GET http://127.0.0.1:" + p + "/api/status HTTP/1.1\r\nHost: x\r\n\r\n");
  // Host is "x" here, yet the answer is 200, because the target's own host replaces it.
  EXPECT_EQ(own.status, 200u);
  // A quit takes effect with a delay, so checking the counter at once could miss one that had been
  // wrongly accepted.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(exits_.load(), 0);
}

// The /favicon.ico row shows the order: its host is foreign too, yet the answer is 404 rather than
// 403. Path matching is case-sensitive and ignores the query string.
TEST_F(GatewayTest, PageHandlerChecksPathThenHost) {
  const std::string p = std::to_string(port_);
  struct Case {
    std::string method, path, host;
    unsigned status;
    // Used for refusals only; a 200 is compared with the embedded page instead.
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/", "127.0.0.1:" + p, 200, ""},
      {"GET", "/index.html", "localhost:" + p, 200, ""},
      {"GET", "/?anything=1", "127.0.0.1:" + p, 200, ""},
      {"POST", "/", "127.0.0.1:" + p, 200, ""},
      {"GET", "/index.htm", "127.0.0.1:" + p, 404, "404 page not found\n"},
      {"GET", "/INDEX.HTML", "127.0.0.1:" + p, 404, "404 page not found\n"},
      {"GET", "/app.html", "127.0.0.1:" + p, 404, "404 page not found\n"},
      {"GET", "/favicon.ico", "evil.example", 404, "404 page not found\n"},
      {"GET", "/", "localhost", 403, "Invalid host\n"},
      {"GET", "/", "127.0.0.1:80", 403, "Invalid host\n"},
      {"GET", "/", "[::1]:" + p, 403, "Invalid host\n"},
      {"GET", "/", "LOCALHOST:" + p, 403, "Invalid host\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.host);
    RawResponse response = request(c.method, c.path, c.host, "");
    ASSERT_TRUE(response.received);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
      EXPECT_EQ(response.header("Cache-Control"), "no-store");
      EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
      EXPECT_EQ(response.header("X-Frame-Options"), "DENY");
      EXPECT_EQ(response.header("Referrer-Policy"), "no-referrer");
      EXPECT_EQ(response.body, std::string(page::appHtml()));
    } else {
      EXPECT_EQ(response.body, c.body);
      // Page refusals are plain text, unlike the JSON errors under /api/.
      EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
    }
  }
}

TEST_F(GatewayTest, HeadOnThePageSendsHeadersOnly) {
  // Both requests must share this connection: stray body bytes after the HEAD reply would be read
  // as the start of the next one and spoil it.
  RawConnection connection(port_);
  connection.send("HEAD / HTTP/1.1\r\nHost: " + local() + "\r\n\r\n");
  RawResponse head = connection.read(/*headRequest=*/true);
  EXPECT_EQ(head.status, 200u);
  EXPECT_TRUE(head.body.empty());
  // The connection is still in step: the next reply is the whole page.
  connection.send("GET / HTTP/1.1\r\nHost: " + local() + "\r\n\r\n");
  RawResponse page = connection.read();
  EXPECT_EQ(page.status, 200u);
  // HEAD must announce the length that GET really delivers, although it sent no body.
  EXPECT_EQ(head.header("Content-Length"), std::to_string(page.body.size()));
}

}  // namespace
}  // namespace tw::testing
