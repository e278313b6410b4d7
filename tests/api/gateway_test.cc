// The gateway's checks and routes called directly, and against the running
// server.

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/api/gateway.h"
#include "host/api/state_api.h"
#include "host/http/request_target.h"
#include "page/embedded_page.h"
#include "tests/support/host_fixtures.h"

namespace tw::testing {
namespace {

class GatewayTest : public ServerFixture {
 protected:
  // A request with every header spelled out by the case.
  RawResponse request(const std::string& method, const std::string& path,
                      const std::string& host, const std::string& extraHeaders) {
    std::string raw = method + " " + path + " HTTP/1.1\r\n";
    if (!host.empty()) raw += "Host: " + host + "\r\n";
    raw += "Cookie: " + sessionCookie() + "\r\n" + extraHeaders + "Content-Length: 0\r\n\r\n";
    return exchange(raw, method == "HEAD");
  }
  std::string token() const { return "X-Trackwell-CSRF: " + app_->csrf + "\r\n"; }
  std::string local() const { return "127.0.0.1:" + std::to_string(port_); }
};

// What the server's handlers answer for a request written as the table
// writes it: headers as "Name: value\r\n" lines; a Content-Length among them
// declares a body that is never sent.
HttpResponse gatewayAnswer(App& app, const std::string& method, const std::string& target,
                           const std::string& host, const std::string& headerLines) {
  HttpRequest request;
  request.method = method;
  request.target = target;
  auto parsed = parseRequestTarget(target);
  EXPECT_TRUE(parsed.ok()) << target;
  if (parsed.ok()) request.path = parsed->path;
  request.host = host;
  for (std::size_t at = 0; at < headerLines.size();) {
    const std::size_t end = headerLines.find("\r\n", at);
    const std::string line = headerLines.substr(at, end - at);
    const std::size_t colon = line.find(':');
    request.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    at = end + 2;
  }
  if (auto length = request.header("Content-Length"); !length.empty()) {
    request.declaredBodyBytes = std::stoull(std::string(length));
  }
  if (request.header("Transfer-Encoding") == "chunked") request.declaredBodyBytes.reset();
  Admission admission = admitApiRequest(app, request);
  if (admission.refusal) return std::move(*admission.refusal);
  return routeApiRequest(app, request);
}

void expectApiHeaders(const std::vector<std::pair<std::string, std::string>>& headers) {
  EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string>>{
                         {"Content-Type", "application/json; charset=utf-8"},
                         {"Cache-Control", "no-store"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"X-Frame-Options", "DENY"},
                         {"Referrer-Policy", "no-referrer"}}));
}

// Every check and route, called directly as the server's handlers call them.
TEST(Gateway, AnswersEveryRowOfTheTable) {
  TempHome home;
  auto made = newApp();
  ASSERT_TRUE(made.ok()) << made.error().message();
  App& app = **made;
  app.port = "18765";
  std::atomic<int> exits{0};
  app.endProcess = [&] { exits.fetch_add(1); };
  const std::string p = app.port;
  struct Case {
    std::string method, path, host, headers;
    unsigned status;
    std::string body;
    bool withSession = true;  // the artist's window sends its session cookie
  };
  const std::string cookie = app.access.sessionCookie().substr(0, app.access.sessionCookie().find(';'));
  const std::string session = "Cookie: " + cookie + "\r\n";
  const std::string no_session = "{\"error\":\"This window is not signed in to Trackwell. Start Trackwell again to open your workspace.\"}\n";
  const std::string good_token = "X-Trackwell-CSRF: " + app.csrf + "\r\n";
  std::string upper = app.csrf;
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
       "X-Trackwell-CSRF: " + app.csrf.substr(1) + "\r\n", 403,
       "{\"error\":\"Request security check failed\"}\n"},
      // The header name may be written in any case.
      {"POST", "/api/state", "127.0.0.1:" + p, "x-trackwell-csrf: " + app.csrf + "\r\n", 400,
       "{\"error\":\"Invalid state\"}\n"},
      {"POST", "/api/state", "127.0.0.1:" + p,
       "Origin: http://localhost:" + p + "\r\n" + good_token, 400,
       "{\"error\":\"Invalid state\"}\n"},
      {"PUT", "/api/state", "127.0.0.1:" + p, "", 405, "{\"error\":\"Method not allowed\"}\n"},
      {"GET", "/api/quit", "127.0.0.1:" + p, "", 405, "{\"error\":\"Method not allowed\"}\n"},
      {"POST", "/api/status", "127.0.0.1:" + p, good_token, 405,
       "{\"error\":\"Method not allowed\"}\n"},
      // A lower-case method skips the token test, then meets 405; the
      // origin test holds for every method.
      {"post", "/api/quit", "127.0.0.1:" + p, "", 405, "{\"error\":\"Method not allowed\"}\n"},
      {"post", "/api/quit", "127.0.0.1:" + p, "Origin: http://evil.example\r\n", 403,
       "{\"error\":\"Invalid origin\"}\n"},
      // What a browser marks as sent from another site is refused whatever
      // the method: an image tag is enough to send a GET.
      {"GET", "/api/events", "127.0.0.1:" + p, "Origin: http://evil.example\r\n", 403,
       "{\"error\":\"Invalid origin\"}\n"},
      {"GET", "/api/status", "127.0.0.1:" + p, "Origin: null\r\n", 403,
       "{\"error\":\"Invalid origin\"}\n"},
      {"GET", "/api/scout?q=x", "127.0.0.1:" + p, "Sec-Fetch-Site: cross-site\r\n", 403,
       "{\"error\":\"Invalid origin\"}\n"},
      {"GET", "/api/events", "127.0.0.1:" + p, "Sec-Fetch-Site: same-site\r\n", 403,
       "{\"error\":\"Invalid origin\"}\n"},
      {"HEAD", "/api/status", "localhost:" + p, "Sec-Fetch-Site: cross-site\r\n", 403,
       "{\"error\":\"Invalid origin\"}\n"},
      {"PUT", "/api/state", "127.0.0.1:" + p, "Origin: http://localhost:1\r\n", 403,
       "{\"error\":\"Invalid origin\"}\n"},
      // The checks keep their order: host, then origin, then token.
      {"GET", "/api/status", "evil.example:" + p, "Sec-Fetch-Site: cross-site\r\n", 403,
       "{\"error\":\"Invalid local host\"}\n"},
      {"POST", "/api/state", "127.0.0.1:" + p, "Sec-Fetch-Site: cross-site\r\n", 403,
       "{\"error\":\"Invalid origin\"}\n"},
      {"POST", "/api/state", "127.0.0.1:" + p, "Sec-Fetch-Site: same-site\r\n" + good_token, 403,
       "{\"error\":\"Invalid origin\"}\n"},
      // The page's own requests, and programs that send neither header, pass.
      {"GET", "/api/status", "127.0.0.1:" + p, "Sec-Fetch-Site: same-origin\r\n", 200, ""},
      {"GET", "/api/status", "127.0.0.1:" + p, "Sec-Fetch-Site: none\r\n", 200, ""},
      {"GET", "/api/state", "localhost:" + p, "Origin: http://localhost:" + p + "\r\n", 200,
       "{\"rev\":0,\"state\":null}\n"},
      {"GET", "/api/state", "127.0.0.1:" + p,
       "Origin: http://127.0.0.1:" + p + "\r\nSec-Fetch-Site: same-origin\r\n", 200,
       "{\"rev\":0,\"state\":null}\n"},
      {"POST", "/api/state", "127.0.0.1:" + p, "Sec-Fetch-Site: same-origin\r\n" + good_token, 400,
       "{\"error\":\"Invalid state\"}\n"},
      {"post", "/api/nothing", "127.0.0.1:" + p, "", 404, "{\"error\":\"Not found\"}\n"},
      {"GET", "/api/STATE", "127.0.0.1:" + p, "", 404, "{\"error\":\"Not found\"}\n"},
      {"GET", "/api/", "127.0.0.1:" + p, "", 404, "{\"error\":\"Not found\"}\n"},
      {"GET", "/api/state/", "127.0.0.1:" + p, "", 404, "{\"error\":\"Not found\"}\n"},
      // The query string is not part of the path.
      {"GET", "/api/state?x=1", "127.0.0.1:" + p, "", 200, "{\"rev\":0,\"state\":null}\n"},
      // Without this run's session nothing is reached, not even the token;
      // the host and the browser's marks of another site are told first.
      {"GET", "/api/status", "127.0.0.1:" + p, "", 401, no_session, false},
      {"GET", "/api/state", "localhost:" + p, "Sec-Fetch-Site: same-origin\r\n", 401, no_session, false},
      {"POST", "/api/quit", "127.0.0.1:" + p, good_token, 401, no_session, false},
      {"GET", "/api/nothing", "127.0.0.1:" + p, "", 401, no_session, false},
      {"GET", "/api/status", "127.0.0.1:" + p, "Cookie: trackwell_session=" + std::string(64, '0') + "\r\n", 401,
       no_session, false},
      {"GET", "/api/status", "127.0.0.1:" + p, "Cookie: " + cookie + "0\r\n", 401, no_session, false},
      {"GET", "/api/status", "127.0.0.1:" + p, "Cookie: " + cookie.substr(0, cookie.size() - 1) + "\r\n", 401,
       no_session, false},
      {"GET", "/api/status", "127.0.0.1:" + p, "Cookie: other_" + cookie + "\r\n", 401, no_session, false},
      {"GET", "/api/status", "evil.example:" + p, "", 403, "{\"error\":\"Invalid local host\"}\n", false},
      {"GET", "/api/status", "127.0.0.1:" + p, "Sec-Fetch-Site: cross-site\r\n", 403,
       "{\"error\":\"Invalid origin\"}\n", false},
      // Among other cookies, and beside one of the same name that another
      // program on this host set, the session still admits.
      {"GET", "/api/state", "127.0.0.1:" + p,
       "Cookie: a=1; trackwell_session=junk; " + cookie + "; b=2\r\n", 200,
       "{\"rev\":0,\"state\":null}\n", false},
      // A body goes only to a route that takes one, and no larger than it
      // takes: the rest is answered before anything is read.
      {"GET", "/api/status", "127.0.0.1:" + p, "Content-Length: 1\r\n", 413,
       "{\"error\":\"Request body not allowed\"}\n"},
      {"GET", "/api/state", "127.0.0.1:" + p, "Transfer-Encoding: chunked\r\n", 413,
       "{\"error\":\"Request body not allowed\"}\n"},
      {"PUT", "/api/state", "127.0.0.1:" + p, "Content-Length: 4194304\r\n", 405,
       "{\"error\":\"Method not allowed\"}\n"},
      {"POST", "/api/nothing", "127.0.0.1:" + p, good_token + "Content-Length: 4194304\r\n", 404,
       "{\"error\":\"Not found\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " host=" + c.host + " " + c.headers);
    HttpResponse response =
        gatewayAnswer(app, c.method, c.path, c.host, (c.withSession ? session : "") + c.headers);
    EXPECT_EQ(response.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(response.body, c.body);
    }
    expectApiHeaders(response.headers);
    ASSERT_FALSE(response.body.empty());
    EXPECT_EQ(response.body.back(), '\n');
  }
  EXPECT_EQ(exits.load(), 0);
}

// One row of the table over a real connection: the server hands the
// gateway the path without its query.
TEST_F(GatewayTest, AnswersOverTheSocketAsWhenCalledDirectly) {
  RawResponse response = request("GET", "/api/state?x=1", local(), "");
  ASSERT_TRUE(response.received);
  EXPECT_EQ(response.status, 200u);
  EXPECT_EQ(response.body, "{\"rev\":0,\"state\":null}\n");
  EXPECT_EQ(response.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(response.header("Cache-Control"), "no-store");
  EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(response.header("X-Frame-Options"), "DENY");
  EXPECT_EQ(response.header("Referrer-Policy"), "no-referrer");
}

TEST_F(GatewayTest, QuitWithoutOriginButWithTokenPasses) {
  RawResponse response = request("POST", "/api/quit", local(), token());
  EXPECT_EQ(response.status, 200u);
  EXPECT_EQ(response.body, "{\"ok\":true}\n");
  // The delayed exit must come before this fixture goes away.
  for (int i = 0; i < 200 && exits_.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(exits_.load(), 1);
}

// Requests whose host cannot be trusted never reach a handler: none of them
// may end the process, and the stored revision stays where it was.
TEST_F(GatewayTest, HostileHostFormsNeverReachAHandler) {
  const std::string p = std::to_string(port_);
  const std::string quit_body = "Content-Length: 0\r\n\r\n";
  const std::string auth = "Cookie: " + sessionCookie() + "\r\n" + token();
  struct Case {
    std::string name, raw;
    unsigned status;
  };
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
  RawResponse own = exchange("GET http://127.0.0.1:" + p + "/api/status HTTP/1.1\r\nHost: x\r\nCookie: " +
                             sessionCookie() + "\r\n\r\n");
  EXPECT_EQ(own.status, 200u);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(exits_.load(), 0);
}

// The page handler's table is in tests/http/page_handler_test.cc; one row
// over a real connection.
TEST_F(GatewayTest, PageIsServedOverTheSocket) {
  RawResponse response = request("GET", "/?anything=1", local(), "");
  ASSERT_TRUE(response.received);
  EXPECT_EQ(response.status, 200u);
  EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(response.header("Cache-Control"), "no-store");
  EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(response.header("X-Frame-Options"), "DENY");
  EXPECT_EQ(response.header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(response.body, std::string(page::appHtml()));
  RawResponse refused = request("GET", "/", "localhost", "");
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.body, "Invalid host\n");
}

TEST_F(GatewayTest, HeadOnThePageSendsHeadersOnly) {
  RawConnection connection(port_);
  connection.send("HEAD / HTTP/1.1\r\nHost: " + local() + "\r\n\r\n");
  RawResponse head = connection.read(/*headRequest=*/true);
  EXPECT_EQ(head.status, 200u);
  EXPECT_TRUE(head.body.empty());
  // The connection is still in step: the next reply is the whole page.
  connection.send("GET / HTTP/1.1\r\nHost: " + local() + "\r\n\r\n");
  RawResponse page = connection.read();
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(page.body.size()));
}

// Whatever the route, a request that fails a check on its headers is
// answered at once: the largest body its headers announce is never sent,
// and the connection is closed rather than read on.
TEST_F(GatewayTest, EveryRouteRefusesBeforeItsBody) {
  const std::string local = "127.0.0.1:" + std::to_string(port_);
  const std::string session = "Cookie: " + sessionCookie() + "\r\n";
  const std::string announced = "Content-Length: " + std::to_string(kMaxStateBytes) + "\r\n\r\n";
  struct Case {
    std::string name, head;
    unsigned status;
  };
  std::vector<Case> cases;
  for (const char* path : {"/api/state", "/api/status", "/api/ack", "/api/quit", "/api/register", "/api/events",
                           "/api/disconnect", "/api/delete-account", "/api/scout", "/api/update-check",
                           "/api/update-install", "/api/nothing"}) {
    const std::string p = path;
    cases.push_back({p + " without a session", "POST " + p + " HTTP/1.1\r\nHost: " + local + "\r\n" + token(), 401});
    cases.push_back({p + " on another host", "POST " + p + " HTTP/1.1\r\nHost: evil.example\r\n" + session + token(), 403});
    cases.push_back({p + " from another site",
                     "POST " + p + " HTTP/1.1\r\nHost: " + local + "\r\n" + session + token() + "Sec-Fetch-Site: cross-site\r\n",
                     403});
    cases.push_back({p + " without the token", "POST " + p + " HTTP/1.1\r\nHost: " + local + "\r\n" + session, 403});
  }
  cases.push_back({"a GET with a body", "GET /api/state HTTP/1.1\r\nHost: " + local + "\r\n" + session, 413});
  cases.push_back({"a small route's body over its share",
                   "POST /api/ack HTTP/1.1\r\nHost: " + local + "\r\n" + session + token(), 413});
  cases.push_back({"the page", "POST / HTTP/1.1\r\nHost: " + local + "\r\n", 413});
  cases.push_back({"the launch address", "GET /launch/x HTTP/1.1\r\nHost: " + local + "\r\n", 413});
  cases.push_back({"the second start's door", "POST /instance HTTP/1.1\r\nHost: " + local + "\r\n", 413});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port_);
    ASSERT_TRUE(connection.send(c.head + announced));
    const auto sent = std::chrono::steady_clock::now();
    RawResponse answer = connection.read(false, std::chrono::seconds(2));
    ASSERT_TRUE(answer.received);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.header("Connection"), "close");
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
  }
  EXPECT_EQ(exits_.load(), 0);
}

}  // namespace
}  // namespace tw::testing
