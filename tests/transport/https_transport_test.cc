// The HTTPS transport against a real TLS server, CA and CONNECT proxy on
// loopback (tests/support/fixture-server.mjs), steered only through the
// environment the product reads: SSL_CERT_FILE, SSL_CERT_DIR, HTTPS_PROXY.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture_server.h"
#include "platform/https_transport.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace tw::platform {
namespace {

using nlohmann::json;
using test::FixtureServer;
using test::recordedHeader;
using test::recordedHeaderNames;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A token that must never show up in an error text.
constexpr char kSecretToken[] = "tok_0123456789abcdef_secret";

// The first value stored under exactly this name. Unlike recordedHeader, the comparison minds
// letter case, so tests pass lower case, the form they expect from the transport.
std::optional<std::string> responseHeader(const HttpsResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// Values come back in the order received, so a header sent twice stays visible as two entries; an
// absent header gives an empty vector.
std::vector<std::string> responseHeaderValues(const HttpsResponse& response, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& [key, value] : response.headers) {
    if (key == name) values.push_back(value);
  }
  return values;
}

// One server process serves the whole suite through static pointers, while env_ and transport_ are
// new for each test. SetUp resets the server first, so a test can count recorded requests from
// zero.
class HttpsTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new test::TempDir();
    suiteEnv_ = new test::ScopedEnv();
    // Done once, before a test's own env_ exists: that object then records the isolated values and
    // returns to them, and the machine's real values come back only in TearDownTestSuite.
    test::isolateUserEnvironment(*suiteEnv_, home_->path());
    auto started = FixtureServer::start();
    if (started.ok()) {
      fixture_ = std::move(*started).release();
    } else {
      // Kept rather than reported here: fixture_ stays null, and SetUp then fails the test with
      // this text.
      startError_ = new std::string(started.error().message());
    }
  }

  static void TearDownTestSuite() {
    // Order matters: the server stops first, then the environment goes back, and only then is the
    // folder removed that the variables pointed into.
    delete fixture_;
    fixture_ = nullptr;
    delete suiteEnv_;
    suiteEnv_ = nullptr;
    delete home_;
    home_ = nullptr;
  }

  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so tests can use fixture() without
    // checking for null.
    ASSERT_NE(fixture_, nullptr) << (startError_ ? *startError_ : "");
    ASSERT_TRUE(fixture_->reset().ok());
    // Trust the fixture's CA and nothing from the machine's own settings.
    env_.set("SSL_CERT_FILE", fixture_->info().caFile);
    env_.unset("SSL_CERT_DIR");
  }

  FixtureServer& fixture() { return *fixture_; }

  // The ASSERT leaves only this helper. The calling test is marked as failed but runs on, so a
  // later mismatch may just follow from a failed script call.
  void script(const std::string& path, const json& answer) {
    const auto scripted = fixture_->answer(path, answer);
    ASSERT_TRUE(scripted.ok()) << scripted.error().message();
  }

  // ASSERT needs a void function, so this one uses EXPECT and falls back to an empty array. A test
  // that expects no requests still fails when the log could not be read, because the EXPECT has
  // recorded it.
  json requests() {
    auto recorded = fixture_->requests();
    EXPECT_TRUE(recorded.ok()) << recorded.error().message();
    return recorded.ok() ? *recorded : json::array();
  }

  json proxyRequests() {
    auto recorded = fixture_->proxyRequests();
    EXPECT_TRUE(recorded.ok()) << recorded.error().message();
    return recorded.ok() ? *recorded : json::array();
  }

  // Sets only these four fields; byteLimit and timeLimit keep the defaults of HttpsRequest unless
  // a test assigns them on the returned object.
  static HttpsRequest request(std::string method, std::string url, Headers headers = {}, std::string body = {}) {
    HttpsRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
  }

  test::ScopedEnv env_;
  // Created with the test object, before SetUp sets SSL_CERT_FILE, and kept while tests change
  // variables. The tests therefore rely on the transport reading the environment when it sends,
  // not when it is made.
  std::unique_ptr<HttpsTransport> transport_ = newHttpsTransport();

 private:
  static inline test::TempDir* home_ = nullptr;
  static inline test::ScopedEnv* suiteEnv_ = nullptr;
  static inline FixtureServer* fixture_ = nullptr;
  static inline std::string* startError_ = nullptr;
};

TEST_F(HttpsTransportTest, GetReturnsStatusHeadersAndBodyAndSendsOnlyTheGivenHeaders) {
  // Scripted answers match without the query, so this one also serves /v1/events?since=1.
  script("/v1/events", {{"status", 200},
                        {"headers", json::array({{"Content-Type", "application/json"},
                                                 {"X-Reply", "first"},
                                                 {"X-Reply", "second"}})},
                        {"body", R"({"events":[]})"}});

  auto response = transport_->send(request("GET", fixture().url("/v1/events?since=1"), {{"X-Client", "trackwell"}}));

  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, R"({"events":[]})");
  EXPECT_FALSE(response->truncated);
  EXPECT_EQ(responseHeader(*response, "content-type"), "application/json");
  // Repeated headers must neither be merged into one value nor overwrite each other.
  EXPECT_EQ(responseHeaderValues(*response, "x-reply"), (std::vector<std::string>{"first", "second"}));
  // The server was told to send "Content-Type" and "X-Reply", so this shows that the transport
  // itself lowers the names. The unsigned char parameter matters because isupper is undefined for
  // negative values.
  for (const auto& [name, value] : response->headers) {
    EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](unsigned char c) { return std::isupper(c); })) << name;
  }

  const json seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["path"], "/v1/events?since=1");
  EXPECT_EQ(seen[0]["body"], "");
  // No Authorization, Content-Type, Accept, Accept-Encoding, Cookie or user agent of its own.
  EXPECT_EQ(recordedHeaderNames(seen[0]), (std::vector<std::string>{"host", "x-client"}));
  EXPECT_EQ(recordedHeader(seen[0], "X-Client"), "trackwell");
}

TEST_F(HttpsTransportTest, PostBodyAndHeadersArriveExactly) {
  script("/v1/ack", {{"body", R"({"ok":true})"}});
  // Over 1 MiB, where curl would otherwise ask for "Expect: 100-continue".
  const std::string body = R"({"ids":[")" + std::string(1100000, 'a') + R"("],"note":"\u003c&\u003e ü"})";

  auto response = transport_->send(request("POST", fixture().url("/v1/ack"),
                                           {{"Content-Type", "application/json"},
                                            {"Authorization", std::string("Bearer ") + kSecretToken}},
                                           body));

  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response->status, 200);
  const json seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["body"], body);
  // Comparing the complete list also rules out an Expect header and chunked transfer encoding,
  // which would add names here.
  EXPECT_EQ(recordedHeaderNames(seen[0]),
            (std::vector<std::string>{"host", "content-type", "authorization", "content-length"}));
  EXPECT_EQ(recordedHeader(seen[0], "content-type"), "application/json");
  EXPECT_EQ(recordedHeader(seen[0], "authorization"), std::string("Bearer ") + kSecretToken);
  // size() counts bytes, as Content-Length does; counting characters would come out lower because
  // of the ü.
  EXPECT_EQ(recordedHeader(seen[0], "content-length"), std::to_string(body.size()));
}

TEST_F(HttpsTransportTest, MethodAndBodyFramingFollowTheRequest) {
  struct Case {
    const char* method;
    const char* body;
    std::vector<std::string> headerNames;
  };
  // Content-Length is expected wherever there is a body, and for POST even without one. GET and
  // DELETE with an empty body must not announce any.
  const Case cases[] = {
      {"GET", "", {"host"}},
      {"POST", "", {"host", "content-length"}},  // an empty POST is still a POST
      {"DELETE", "", {"host"}},
      {"PUT", "{}", {"host", "content-length"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " with body \"" + c.body + "\"");
    // Clears the log of the previous case; otherwise the size check below would see two requests
    // on the second pass.
    ASSERT_TRUE(fixture().reset().ok());
    script("*", {{"status", 200}, {"body", "{}"}});

    auto response = transport_->send(request(c.method, fixture().url("/v1/x"), {}, c.body));

    ASSERT_TRUE(response.ok()) << response.error().message();
    const json seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], c.method);
    EXPECT_EQ(seen[0]["body"], c.body);
    EXPECT_EQ(recordedHeaderNames(seen[0]), c.headerNames);
  }
}

TEST_F(HttpsTransportTest, InformationalAnswerStaysOutOfTheResponse) {
  script("/v1/update", {{"earlyHints", {{"Link", "</x.js>; rel=preload"}}}, {"body", "{}"}});

  auto response = transport_->send(request("GET", fixture().url("/v1/update")));

  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response->status, 200);
  // The Link header belonged to the interim answer. A transport that gathers headers across the
  // whole exchange, without starting afresh for the final status, would fail here.
  EXPECT_EQ(responseHeader(*response, "link"), std::nullopt);
  EXPECT_EQ(response->body, "{}");
}

TEST_F(HttpsTransportTest, RedirectIsTheResponseAndIsNotFollowed) {
  for (const int status : {301, 302, 307, 308}) {
    SCOPED_TRACE(status);
    ASSERT_TRUE(fixture().reset().ok());
    const std::string target = fixture().url("/v1/elsewhere");
    script("/v1/update", {{"status", status}, {"headers", {{"Location", target}}}, {"body", "moved"}});
    // Gives a transport that does follow the redirect a proper answer, so the mistake shows up as
    // a different body and a second request instead of some unrelated error.
    script("/v1/elsewhere", {{"body", R"({"followed":true})"}});

    auto response = transport_->send(request("GET", fixture().url("/v1/update")));

    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(responseHeader(*response, "location"), target);
    EXPECT_EQ(response->body, "moved");
    const json seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["path"], "/v1/update");
  }
}

TEST_F(HttpsTransportTest, NoContentAnswerHasAnEmptyBody) {
  script("/v1/ack", {{"status", 204}});

  // HTTP allows no body on a 204, so the transport has to finish at the end of the headers rather
  // than wait for more bytes.
  auto response = transport_->send(request("POST", fixture().url("/v1/ack"), {}, R"({"ids":[]})"));

  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response->status, 204);
  EXPECT_EQ(response->body, "");
  EXPECT_FALSE(response->truncated);
}

TEST_F(HttpsTransportTest, BodyIsCutAtTheByteLimit) {
  struct Case {
    std::size_t byteLimit;
    std::size_t bodyBytes;
    std::size_t keptBytes;
    bool truncated;
  };
  // The limit is inclusive: 1048576 bytes pass uncut, while 1048577 keep the first 1048576 and set
  // truncated. With a limit of 0 an empty body is still complete, but a single byte already counts
  // as cut.
  const Case cases[] = {
      {1048576, 1048576, 1048576, false},
      {1048576, 1048577, 1048576, true},
      {1048576, 8388608, 1048576, true},
      {0, 0, 0, false},
      {0, 1, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.byteLimit) + ", body " + std::to_string(c.bodyBytes));
    script("/big", {{"status", 200}, {"headers", {{"X-Marker", "kept"}}}, {"bodyBytes", c.bodyBytes}});
    auto r = request("GET", fixture().url("/big"));
    r.byteLimit = c.byteLimit;

    auto response = transport_->send(r);

    // Passing the limit is not an error: status and headers stay usable, and truncated is the only
    // sign that bytes are missing.
    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body.size(), c.keptBytes);
    EXPECT_EQ(response->body, std::string(c.keptBytes, 'x'));
    EXPECT_EQ(response->truncated, c.truncated);
    EXPECT_EQ(responseHeader(*response, "x-marker"), "kept");
  }
}

TEST_F(HttpsTransportTest, ReadingStopsOnceTheBodyPassesTheLimit) {
  script("/stream", {{"status", 200}, {"endless", true}});
  auto r = request("GET", fixture().url("/stream"));
  r.byteLimit = 100;
  r.timeLimit = std::chrono::milliseconds(5000);

  // A transport that read on to the end would only stop at the time limit.
  auto response = transport_->send(r);

  // Running into the time limit would give an error, as the next test shows, so success here means
  // the byte limit ended the exchange.
  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, std::string(100, 'x'));
  EXPECT_TRUE(response->truncated);
}

TEST_F(HttpsTransportTest, TimeLimitCoversTheWholeExchange) {
  struct Case {
    const char* what;
    json answer;
    bool answered;
  };
  // The silent server would also trip a limit on idle time. The endless body keeps delivering
  // bytes, so only a limit on the total time ends it.
  const Case cases[] = {
      {"an answer that never comes", {{"silent", true}}, false},
      {"a body that never ends", {{"status", 200}, {"endless", true}}, false},
      {"a late answer within the limit", {{"delayMs", 200}, {"body", "late"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script("/slow", c.answer);
    auto r = request("GET", fixture().url("/slow"));
    // 1000 ms keeps the failing cases short, while 5000 ms leaves a slow machine ample room for
    // the 200 ms delay.
    r.timeLimit = std::chrono::milliseconds(c.answered ? 5000 : 1000);

    const auto started = std::chrono::steady_clock::now();
    auto response = transport_->send(r);
    const auto took = std::chrono::steady_clock::now() - started;

    if (c.answered) {
      ASSERT_TRUE(response.ok()) << response.error().message();
      EXPECT_EQ(response->body, "late");
      continue;
    }
    ASSERT_FALSE(response.ok());
    // The search minds letter case, so an error text with "timeout" in small letters would fail.
    EXPECT_NE(response.error().message().find("Timeout"), std::string::npos) << response.error().message();
    // Generous: only shows that the limit, not the server, ended the exchange.
    EXPECT_LT(took, std::chrono::seconds(10));
  }
}

TEST_F(HttpsTransportTest, CertificatesAreVerifiedAgainstTheConfiguredTrustStore) {
  struct Case {
    const char* what;
    std::optional<std::string> certFile;
    std::optional<std::string> certDir;
    bool viaLocalhost;
    bool accepted;
  };
  const auto& info = fixture().info();
  // With neither variable set, the machine's own store decides, and it does not know the throwaway
  // CA. The last case trusts the right CA but connects to localhost, a name the certificate leaves
  // out, so only the host name check can reject it.
  const Case cases[] = {
      {"CA in SSL_CERT_FILE", info.caFile, std::nullopt, false, true},
      {"CA in SSL_CERT_DIR", std::nullopt, info.caDir, false, true},
      {"unknown CA in SSL_CERT_FILE", info.untrustedCaFile, std::nullopt, false, false},
      {"system store only", std::nullopt, std::nullopt, false, false},
      {"certificate for another host name", info.caFile, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fixture().reset().ok());
    script("*", {{"body", "{}"}});
    // Lies on top of env_ and ends with the pass, which brings back the SSL_CERT_FILE from SetUp
    // before the next case.
    test::ScopedEnv trust;
    // Both variables are set or cleared in each pass; a leftover SSL_CERT_FILE would let the
    // folder and system store cases succeed or fail for the wrong reason.
    if (c.certFile) trust.set("SSL_CERT_FILE", *c.certFile); else trust.unset("SSL_CERT_FILE");
    if (c.certDir) trust.set("SSL_CERT_DIR", *c.certDir); else trust.unset("SSL_CERT_DIR");
    const std::string url = c.viaLocalhost ? fixture().urlAt("localhost", "/v1/events") : fixture().url("/v1/events");

    auto response = transport_->send(request("GET", url, {{"Authorization", std::string("Bearer ") + kSecretToken}}));

    if (c.accepted) {
      ASSERT_TRUE(response.ok()) << response.error().message();
      EXPECT_EQ(response->status, 200);
      EXPECT_EQ(requests().size(), 1u);
      continue;
    }
    ASSERT_FALSE(response.ok());
    EXPECT_FALSE(response.error().message().empty());
    EXPECT_EQ(response.error().message().find(kSecretToken), std::string::npos) << response.error().message();
    // Verification belongs to the TLS handshake, before any HTTP bytes, so a rejected server must
    // never see the request or its token.
    EXPECT_EQ(requests().size(), 0u) << "the request went out over an unverified connection";
  }
}

TEST_F(HttpsTransportTest, ProxyComesFromTheEnvironment) {
  const std::string host = fixture().info().hosts.at(0);
  for (const char* variable : {"HTTPS_PROXY", "https_proxy"}) {
    SCOPED_TRACE(variable);
    ASSERT_TRUE(fixture().reset().ok());
    script("/v1/events", {{"body", R"({"events":[])"}});
    // Undone at the end of the pass, so the second round runs with https_proxy alone and cannot
    // succeed through a leftover HTTPS_PROXY.
    test::ScopedEnv proxy;
    proxy.set(variable, fixture().proxyUrl());

    // The name resolves nowhere: only the proxy can reach it.
    auto response = transport_->send(request("GET", fixture().urlAt(host, "/v1/events"),
                                             {{"Authorization", std::string("Bearer ") + kSecretToken}}));

    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"({"events":[])");
    // The proxy answers CONNECT with headers of its own, ahead of the server's. They must be
    // dropped, just like those of an interim answer.
    EXPECT_EQ(responseHeader(*response, "proxy-agent"), std::nullopt) << "the proxy's answer leaked into the response";
    const json tunnels = proxyRequests();
    ASSERT_EQ(tunnels.size(), 1u);
    EXPECT_EQ(tunnels[0]["method"], "CONNECT");
    // The proxy has to receive the name itself, as the client cannot resolve it to an address.
    EXPECT_EQ(tunnels[0]["host"], host);
    EXPECT_EQ(tunnels[0]["port"], fixture().info().httpsPort);
    // The CONNECT request travels in plain text; the token may only appear inside the tunnel,
    // where the server's log shows it below.
    EXPECT_EQ(recordedHeader(tunnels[0], "authorization"), std::nullopt) << "the token was shown to the proxy";
    const json seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(recordedHeader(seen[0], "authorization"), std::string("Bearer ") + kSecretToken);
  }
}

TEST_F(HttpsTransportTest, NoProxyListBypassesTheProxy) {
  script("/v1/events", {{"body", "{}"}});
  env_.set("HTTPS_PROXY", fixture().proxyUrl());
  // Matches the host in fixture().url(). The proxy could reach that address too and the request
  // would succeed either way, so only the empty proxy log proves the bypass.
  env_.set("NO_PROXY", "127.0.0.1");

  auto response = transport_->send(request("GET", fixture().url("/v1/events")));

  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(proxyRequests().size(), 0u);
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(HttpsTransportTest, CookiesAreNeitherKeptNorSent) {
  script("/v1/register", {{"headers", {{"Set-Cookie", "session=abc; Path=/"}}}, {"body", "{}"}});

  // Both rounds use the same transport_, where a cookie store would live, and Path=/ makes the
  // cookie fit the second request.
  for (int i = 0; i < 2; ++i) {
    auto response = transport_->send(request("POST", fixture().url("/v1/register"), {}, "{}"));
    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(responseHeader(*response, "set-cookie"), "session=abc; Path=/");
  }

  const json seen = requests();
  ASSERT_EQ(seen.size(), 2u);
  // Only the second request can tell, since no cookie had been handed out before the first.
  EXPECT_EQ(recordedHeader(seen[1], "cookie"), std::nullopt);
}

TEST_F(HttpsTransportTest, BadRequestsFailBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    HttpsRequest request;
  };
  const std::string port = std::to_string(fixture().info().httpsPort);
  const std::string bearer = std::string("Bearer ") + kSecretToken;
  // A line break in a value would begin a new header line, and a space in the method would shift
  // the parts of the request line. The transport must refuse such input rather than pass it on.
  const Case cases[] = {
      // The control port is a plain HTTP server that would answer.
      {"plain http", request("GET", "http://127.0.0.1:" + std::to_string(fixture().info().controlPort) + "/requests",
                             {{"Authorization", bearer}})},
      {"ftp", request("GET", "ftp://127.0.0.1:" + port + "/v1/events")},
      {"header value with a line break",
       request("GET", fixture().url("/v1/events"), {{"Authorization", bearer + "\r\nX-Injected: 1"}})},
      {"header name with a space", request("GET", fixture().url("/v1/events"), {{"Bad Name", bearer}})},
      {"method with a space", request("GET /v1/other", fixture().url("/v1/events"))},
      {"no method", request("", fixture().url("/v1/events"))},
  };
  // Any path gets a good answer, so a request that slipped out would come back as a success and
  // fail the ASSERT below.
  script("*", {{"body", "{}"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);

    auto response = transport_->send(c.request);

    ASSERT_FALSE(response.ok());
    EXPECT_FALSE(response.error().message().empty());
    EXPECT_EQ(response.error().message().find(kSecretToken), std::string::npos) << response.error().message();
  }
  // Checked once for all cases, as nothing resets the log in the loop. It covers the HTTPS server
  // only; for the plain http case, the error result is the evidence.
  EXPECT_EQ(requests().size(), 0u);
}

TEST_F(HttpsTransportTest, UnreachableServerIsAnError) {
  // Port 1 on loopback: nothing listens there.
  auto response = transport_->send(request("GET", "https://127.0.0.1:1/v1/events"));

  // Without a connection there is no status to return, so the failure must arrive as an error
  // result. Only the presence of a text is checked, not its wording.
  ASSERT_FALSE(response.ok());
  EXPECT_FALSE(response.error().message().empty());
}

}  // namespace
}  // namespace tw::platform
