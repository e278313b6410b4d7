// The online service link of the real executable on its real port, talking
// to the fake online service (tests/support/fake-service.mjs) the way it
// talks to the real one: by host name through HTTPS_PROXY, trusting the
// service's certificate only through SSL_CERT_FILE.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_service.h"
#include "fixture_server.h"
#include "host/store/state_store.h"
#include "tests/support/host_fixtures.h"
#include "tests/process/running_instance.h"

namespace tw::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr unsigned short kPort = 18765;
const std::string kHost = "127.0.0.1:18765";
const std::string kServiceUrl = "https://inbox.trackwell-test.workers.dev";
const std::string kInvite = "invite-code-0001";


RawResponse exchange(const std::string& raw, std::chrono::milliseconds limit = 30s) {
  RawConnection connection(kPort);
  connection.send(raw);
  return connection.read(false, limit);
}

json bodyJson(const RawResponse& reply) { return json::parse(reply.body, nullptr, false); }

std::string errorOf(const RawResponse& reply) {
  const json body = bodyJson(reply);
  return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "<" + reply.body + ">";
}

class ServiceLinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One home for the suite: the test process reads the product's state
    // file with the per-user key, which it keeps once it has read it.
    home_ = new TempHome();
    installRecordingPrograms(home_->root());
    auto started = test::FakeService::start();
    if (started.ok()) {
      service_ = std::move(*started).release();
    } else {
      startError_ = new std::string(started.error().message());
    }
  }

  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
    delete home_;
    home_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(service_, nullptr) << (startError_ ? *startError_ : "");
    ASSERT_TRUE(service_->reset().ok());
    std::filesystem::remove_all(home_->stateFile().parent_path());
    startProduct();
  }

  void TearDown() override { instance_.reset(); }

  void startProduct(std::map<std::string, std::string> environment = {}) {
    if (environment.empty()) environment = service_->environment();
    const std::string held = portHeldMessage(kPort);
    ASSERT_TRUE(held.empty()) << held;
    instance_ = std::make_unique<RunningInstance>(home_->root(), environment);
    ASSERT_TRUE(instance_->waitForBanner(10s))
        << instance_->standardError() << portHeldMessage(kPort);
    session_ = openSession(home_->root());
    ASSERT_FALSE(session_.empty());
    csrf_ = bodyJson(get("/api/status")).at("csrf").get<std::string>();
  }

  void restartProduct(std::map<std::string, std::string> environment = {}) {
    instance_.reset();
    startProduct(std::move(environment));
  }

  test::FakeService& service() { return *service_; }

  RawResponse get(const std::string& target, std::chrono::milliseconds limit = 30s) {
    return exchange("GET " + target + " HTTP/1.1\r\nHost: " + kHost + "\r\nCookie: " + session_ + "\r\n\r\n",
                    limit);
  }

  RawResponse post(const std::string& path, const std::string& body) {
    return exchange("POST " + path + " HTTP/1.1\r\nHost: " + kHost + "\r\nCookie: " + session_ +
                    "\r\nX-Trackwell-CSRF: " + csrf_ +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
  }

  RawResponse registerWith(const std::string& endpoint, const std::string& invite) {
    return post("/api/register", json{{"endpoint", endpoint}, {"invite", invite}}.dump());
  }

  // Connects through the service; the relay address.
  std::string connect(const std::string& invite = kInvite) {
    EXPECT_TRUE(service().addInvites({invite}).ok());
    RawResponse reply = registerWith(kServiceUrl, invite);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return bodyJson(reply).value("email", "");
  }

  std::string serviceToken() {
    auto accounts = service().accounts();
    EXPECT_TRUE(accounts.ok());
    return accounts.ok() && !accounts->empty() ? (*accounts)[0].at("token").get<std::string>() : "";
  }

  json status() { return bodyJson(get("/api/status")); }

  void saveWorkspace(const json& state) {
    const std::int64_t rev = bodyJson(get("/api/state")).at("rev").get<std::int64_t>();
    RawResponse reply = post("/api/state", json{{"state", state}, {"rev", rev}}.dump());
    ASSERT_EQ(reply.status, 200u) << reply.body;
  }

  PersistentRecord storedRecord() {
    auto record = loadStateFile(home_->stateFile(), platform::systemFileOps());
    EXPECT_TRUE(record.ok()) << record.error().message();
    return record.ok() ? *record : PersistentRecord{};
  }

  // Makes every later save fail: the temporary file's name is taken by a
  // folder that cannot be replaced by a file.
  void blockSaves() {
    std::filesystem::create_directories(home_->stateFile().string() + ".tmp/blocker");
  }

  std::size_t requestCount(const std::string& path) {
    auto requests = service().requestsFor(path);
    EXPECT_TRUE(requests.ok());
    return requests.ok() ? requests->size() : 0;
  }

  static test::FakeService* service_;
  static std::string* startError_;
  static TempHome* home_;
  std::unique_ptr<RunningInstance> instance_;
  std::string session_;
  std::string csrf_;
};

test::FakeService* ServiceLinkTest::service_ = nullptr;
std::string* ServiceLinkTest::startError_ = nullptr;
TempHome* ServiceLinkTest::home_ = nullptr;

// ---------------------------------------------------------------- account

TEST_F(ServiceLinkTest, RegisterStoresTheAccountAndTheTokenNeverReachesThePage) {
  ASSERT_TRUE(service().addInvites({kInvite}).ok());
  RawResponse reply = registerWith("  HTTPS://Inbox.Trackwell-Test.WORKERS.dev? ", kInvite);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const std::string relay = bodyJson(reply).at("email").get<std::string>();
  EXPECT_TRUE(std::regex_match(relay, std::regex("t-[0-9a-f]{24}@relay\\.trackwell\\.test"))) << relay;
  EXPECT_EQ(reply.body, "{\"email\":\"" + relay + "\"}\n");

  // The service saw the code as typed, no token and no stray headers.
  auto registers = service().requestsFor("/v1/register");
  ASSERT_TRUE(registers.ok());
  ASSERT_EQ(registers->size(), 1u);
  const json& sent = (*registers)[0];
  EXPECT_EQ(sent.at("method"), "POST");
  EXPECT_EQ(sent.at("body"), "{\"invite_code\":\"" + kInvite + "\"}");
  EXPECT_EQ(test::recordedHeader(sent, "content-type"), std::optional<std::string>("application/json"));
  EXPECT_FALSE(test::recordedHeader(sent, "authorization").has_value());
  // It went through the proxy by name, to the port a bare https address means.
  auto tunnels = service().proxyRequests();
  ASSERT_TRUE(tunnels.ok());
  ASSERT_FALSE(tunnels->empty());
  EXPECT_EQ((*tunnels)[0].at("target"), "inbox.trackwell-test.workers.dev:443");

  const json connected = status();
  EXPECT_EQ(connected.at("connected"), true);
  EXPECT_EQ(connected.at("alias"), relay);
  EXPECT_EQ(connected.at("service"), kServiceUrl);

  const std::string token = serviceToken();
  ASSERT_EQ(token.size(), 67u);
  EXPECT_EQ(storedRecord().account, (AccountInfo{kServiceUrl, token, relay}));
  for (const std::string target : {"/api/status", "/api/state", "/api/events"}) {
    EXPECT_EQ(get(target).body.find(token), std::string::npos) << target;
  }
  EXPECT_EQ(get("/").body.find(token), std::string::npos);

  EXPECT_EQ(instance_->standardOutput().find(token), std::string::npos);
  EXPECT_EQ(instance_->standardError().find(token), std::string::npos);

  // Kept across a restart.
  restartProduct();
  EXPECT_EQ(status().at("alias"), relay);
  EXPECT_EQ(instance_->standardOutput().find(token), std::string::npos);
  EXPECT_EQ(instance_->standardError().find(token), std::string::npos);
}

TEST_F(ServiceLinkTest, BadAddressesAndCodesAreRefusedBeforeTheServiceIsCalled) {
  const std::string kNotSecure = "Enter a secure HTTPS connection URL without extra text";
  const std::string kNotWorkers =
      "The connection URL must be a Cloudflare Workers address ending in .workers.dev";
  const std::string kBadInput = "Enter the connection address and valid invitation code";
  struct Case {
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {json{{"endpoint", kServiceUrl + "/"}, {"invite", kInvite}}.dump(), kNotSecure},
      {json{{"endpoint", kServiceUrl + ":8443"}, {"invite", kInvite}}.dump(), kNotSecure},
      {json{{"endpoint", kServiceUrl + "?a=1"}, {"invite", kInvite}}.dump(), kNotSecure},
      {json{{"endpoint", "https://me@inbox.trackwell-test.workers.dev"}, {"invite", kInvite}}.dump(), kNotSecure},
      {json{{"endpoint", "http://inbox.trackwell-test.workers.dev"}, {"invite", kInvite}}.dump(), kNotSecure},
      {json{{"endpoint", "https://inbox.example.com"}, {"invite", kInvite}}.dump(), kNotWorkers},
      {json{{"endpoint", kServiceUrl}, {"invite", std::string(7, 'c')}}.dump(), kBadInput},
      {json{{"endpoint", kServiceUrl}, {"invite", std::string(257, 'c')}}.dump(), kBadInput},
      {json{{"endpoint", kServiceUrl}, {"invite", 12345678}}.dump(), kBadInput},
      {"{\"endpoint\":\"" + kServiceUrl + "\",\"invite\":\"" + kInvite + "\"} trailing", kBadInput},
      {"not json", kBadInput},
  };
  for (const auto& c : cases) {
    RawResponse reply = post("/api/register", c.body);
    EXPECT_EQ(reply.status, 400u) << c.body;
    EXPECT_EQ(errorOf(reply), c.message) << c.body;
  }
  EXPECT_EQ(requestCount("/v1/register"), 0u);
  EXPECT_EQ(status().at("connected"), false);
}

TEST_F(ServiceLinkTest, InvitationCodesOfEightAndOfTwoHundredFiftySixBytesConnect) {
  for (const std::string& code : {std::string(8, 'e'), std::string(256, 'f')}) {
    ASSERT_TRUE(service().addInvites({code}).ok());
    RawResponse reply = registerWith(kServiceUrl, code);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(post("/api/disconnect", "{}").status, 200u);
  }
  auto registers = service().requestsFor("/v1/register");
  ASSERT_TRUE(registers.ok());
  ASSERT_EQ(registers->size(), 2u);
  EXPECT_EQ(json::parse((*registers)[1].at("body").get<std::string>()).at("invite_code"), std::string(256, 'f'));
}

TEST_F(ServiceLinkTest, RegisteringWhileConnectedIsRefusedWithoutACall) {
  connect();
  ASSERT_TRUE(service().addInvites({"second-code-02"}).ok());
  RawResponse reply = registerWith(kServiceUrl, "second-code-02");
  EXPECT_EQ(reply.status, 409u);
  EXPECT_EQ(errorOf(reply), "Account already connected");
  EXPECT_EQ(requestCount("/v1/register"), 1u);
}

TEST_F(ServiceLinkTest, AFailedOrMalformedRegistrationStoresNothing) {
  // An unknown code: the service refuses.
  RawResponse refused = registerWith(kServiceUrl, "unknown-code");
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(errorOf(refused), "Connection failed: service returned HTTP 403");

  const std::string goodToken = "tw_" + std::string(64, 'a');
  const std::string goodRelay = "t-" + std::string(24, 'b') + "@relay.trackwell.test";
  const std::vector<json> answers = {
      json{{"token", "tw_" + std::string(64, 'A')}, {"email", goodRelay}},  // upper-case hex
      json{{"token", goodToken}, {"email", "t" + std::string(24, 'b') + "@relay.trackwell.test"}},  // no hyphen
      json{{"token", goodToken + "0"}, {"email", goodRelay}},
      json{{"token", goodToken}, {"email", goodRelay + ">"}},
      json{{"token", "xx_" + std::string(64, 'a')}, {"email", goodRelay}},
      json{{"token", goodToken}},
  };
  for (const auto& answer : answers) {
    ASSERT_TRUE(service().fault("/v1/register", {{"json", answer}}, 1).ok());
    RawResponse reply = registerWith(kServiceUrl, kInvite);
    EXPECT_EQ(reply.status, 502u) << answer.dump();
    EXPECT_EQ(errorOf(reply), "Service returned an unexpected account format") << answer.dump();
  }
  EXPECT_EQ(status().at("connected"), false);
  EXPECT_FALSE(std::filesystem::exists(home_->stateFile()));
}

TEST_F(ServiceLinkTest, DisconnectForgetsTheAccountHereOnly) {
  // Nothing connected: still fine.
  RawResponse idle = post("/api/disconnect", "{}");
  EXPECT_EQ(idle.status, 200u);
  EXPECT_EQ(idle.body, "{\"ok\":true}\n");

  const std::string relay = connect();
  ASSERT_EQ(post("/api/ack", R"({"ids":["kept-1"]})").status, 200u);
  EXPECT_EQ(post("/api/disconnect", "{}").status, 200u);
  const json after = status();
  EXPECT_EQ(after.at("connected"), false);
  EXPECT_EQ(after.at("alias"), "");
  EXPECT_EQ(after.at("service"), "");
  const PersistentRecord record = storedRecord();
  EXPECT_EQ(record.account, AccountInfo{});
  EXPECT_EQ(record.acked, (std::optional<std::vector<std::string>>{{"kept-1"}}));
  // The online account lives on and keeps collecting mail.
  auto accounts = service().accounts();
  ASSERT_TRUE(accounts.ok());
  ASSERT_EQ(accounts->size(), 1u);
  EXPECT_EQ((*accounts)[0].at("email"), relay);
  EXPECT_EQ(requestCount("/v1/delete-account"), 0u);
}

TEST_F(ServiceLinkTest, DeleteAccountNeedsTheServicesConfirmation) {
  RawResponse unconnected = post("/api/delete-account", "{}");
  EXPECT_EQ(unconnected.status, 409u);
  EXPECT_EQ(errorOf(unconnected), "Not connected");

  connect();
  const std::string token = serviceToken();
  ASSERT_EQ(post("/api/ack", R"({"ids":["gone-1"]})").status, 200u);
  const json unconfirmed[] = {
      {{"json", {{"ok", false}}}},
      {{"json", json::object()}},
      {{"status", 204}},
      {{"status", 500}, {"json", {{"ok", true}}}},
      {{"body", "ok"}},
  };
  for (const auto& answer : unconfirmed) {
    ASSERT_TRUE(service().fault("/v1/delete-account", answer, 1).ok());
    RawResponse reply = post("/api/delete-account", "{}");
    EXPECT_EQ(reply.status, 502u) << answer.dump();
    EXPECT_EQ(errorOf(reply), "Cannot confirm account deletion on the service") << answer.dump();
    EXPECT_EQ(status().at("connected"), true);
  }

  RawResponse deleted = post("/api/delete-account", "{}");
  EXPECT_EQ(deleted.status, 200u) << deleted.body;
  EXPECT_EQ(deleted.body, "{\"ok\":true}\n");
  auto calls = service().requestsFor("/v1/delete-account");
  ASSERT_TRUE(calls.ok());
  EXPECT_EQ(calls->back().at("body"), "{}");
  EXPECT_EQ(test::recordedHeader(calls->back(), "authorization"), std::optional<std::string>("Bearer " + token));
  EXPECT_EQ(status().at("connected"), false);
  auto accounts = service().accounts();
  ASSERT_TRUE(accounts.ok());
  EXPECT_TRUE(accounts->empty());
  const PersistentRecord record = storedRecord();
  EXPECT_EQ(record.account, AccountInfo{});
  EXPECT_FALSE(record.acked.has_value());
}

TEST_F(ServiceLinkTest, AFailedSaveLeavesTheAccountAsItWas) {
  // Connect and record something first, so the folder and file exist.
  connect();
  ASSERT_EQ(post("/api/ack", R"({"ids":["before-1"]})").status, 200u);
  const PersistentRecord before = storedRecord();
  blockSaves();

  RawResponse disconnect = post("/api/disconnect", "{}");
  EXPECT_EQ(disconnect.status, 500u);
  EXPECT_EQ(errorOf(disconnect), "Cannot save disconnect");
  EXPECT_EQ(status().at("connected"), true);

  RawResponse ack = post("/api/ack", R"({"ids":["after-1"]})");
  EXPECT_EQ(ack.status, 500u);
  EXPECT_EQ(errorOf(ack), "Cannot save acknowledgement");

  RawResponse deleted = post("/api/delete-account", "{}");
  EXPECT_EQ(deleted.status, 500u);
  EXPECT_EQ(errorOf(deleted),
            "Account deleted online, but local cleanup failed. Disconnect this computer manually.");
  EXPECT_EQ(status().at("connected"), true);
  EXPECT_EQ(storedRecord(), before);

  // Memory kept the old record too: a restart of the saves shows no trace of
  // the failed changes.
  std::filesystem::remove_all(home_->stateFile().string() + ".tmp");
  ASSERT_EQ(post("/api/ack", R"({"ids":["later-1"]})").status, 200u);
  EXPECT_EQ(storedRecord().acked, (std::optional<std::vector<std::string>>{{"before-1", "later-1"}}));
  EXPECT_EQ(storedRecord().account, before.account);
}

TEST_F(ServiceLinkTest, AFailedSaveAfterRegistrationLeavesThePcUnconnected) {
  // A first save makes the folder; then saves are blocked.
  saveWorkspace(json{{"songs", json::array()}, {"playlists", json::array()}, {"entries", json::array()}});
  blockSaves();
  ASSERT_TRUE(service().addInvites({kInvite}).ok());
  RawResponse reply = registerWith(kServiceUrl, kInvite);
  EXPECT_EQ(reply.status, 500u);
  EXPECT_EQ(errorOf(reply), "Could not securely save connection");
  EXPECT_EQ(status().at("connected"), false);
  EXPECT_EQ(status().at("alias"), "");
}

// ---------------------------------------------------------- classification

// The classification table runs in-process in tests/inbox/classify_test.cc;
// here one trusted receipt goes the whole way, from the service through the
// stored workspace to the reply's wire form.
TEST_F(ServiceLinkTest, ATrustedReceiptIsClassifiedMatchedAndAppliesItself) {
  saveWorkspace(json{
      {"songs", {{{"id", "s-neon"}, {"title", "Old Title"}}, {{"id", "s-neon"}, {"title", "Neon Skyline"}}}},
      {"playlists", {{{"id", "p-chill"}, {"name", "Chill Harbor"}, {"curator", "Marina Vox"}}}},
      {"entries", json::array()},
  });
  const std::string relay = connect();
  ASSERT_TRUE(service()
                  .addMails(relay, json::array({{{"id", "trusted"},
                                                 {"sender", "receipts@groover.co"},
                                                 {"subject", "Submission received"},
                                                 {"snippet", "Neon Skyline for Chill Harbor"},
                                                 {"category", ""}}}))
                  .ok());

  RawResponse reply = get("/api/events");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const json events = bodyJson(reply).at("events");
  ASSERT_EQ(events.size(), 1u);
  const json& event = events[0];
  EXPECT_EQ(event.at("event_id"), "trusted");
  EXPECT_EQ(event.at("status"), "submitted");
  EXPECT_EQ(event.at("song_id"), "s-neon");
  EXPECT_EQ(event.at("playlist_id"), "p-chill");
  EXPECT_EQ(event.at("auto_apply"), true);
  EXPECT_EQ(event.at("confidence").get<double>(), 0.99);
  EXPECT_EQ(event.at("sender"), "receipts@groover.co");
  EXPECT_EQ(event.at("source"), "forwarded-email");
  // The wire form: sorted keys, the confidence as the page reads it.
  EXPECT_NE(reply.body.find("{\"auto_apply\":true,\"confidence\":0.99,\"event_id\":\"trusted\",\"message\":"),
            std::string::npos);
}

// The trimming and cutting rules run in-process in classify_test.cc; here a
// cut through a character reaches the page as U+FFFD.
TEST_F(ServiceLinkTest, AMessageCutInsideACharacterReachesThePageMended) {
  const std::string relay = connect();
  // "x — " is 6 bytes; 443 more letters end at byte 449, so the cut at 450
  // falls inside the two bytes of "é".
  const std::string splitSnippet = std::string(443, 'a') + "\xC3\xA9" + "tail";
  ASSERT_TRUE(
      service().addMails(relay, json::array({{{"id", "split"}, {"subject", "x"}, {"snippet", splitSnippet}}})).ok());
  RawResponse reply = get("/api/events");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const json events = bodyJson(reply).at("events");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].at("message"), "x \xE2\x80\x94 " + std::string(443, 'a') + "\xEF\xBF\xBD");
  const std::regex rfc3339("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z");
  EXPECT_TRUE(std::regex_match(events[0].at("timestamp").get<std::string>(), rfc3339));
}

// ------------------------------------------------------------------- inbox

TEST_F(ServiceLinkTest, NotConnectedTheInboxIsEmptyAndNothingIsCalled) {
  RawResponse reply = get("/api/events");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, "{\"events\":[]}\n");
  RawResponse ack = post("/api/ack", R"({"ids":["early-1"]})");
  EXPECT_EQ(ack.status, 200u);
  auto requests = service().requests();
  ASSERT_TRUE(requests.ok());
  EXPECT_TRUE(requests->empty());
  EXPECT_EQ(storedRecord().acked, (std::optional<std::vector<std::string>>{{"early-1"}}));
}

TEST_F(ServiceLinkTest, EventIdsAreBoundedAndRepeatsAreKept) {
  const std::string relay = connect();
  const std::string id160(160, 'i');
  const std::string id161(161, 'j');
  ASSERT_TRUE(service()
                  .addMails(relay, json::array({
                                       {{"id", "first"}, {"subject", "a"}},
                                       {{"id", ""}, {"subject", "empty id"}},
                                       {{"id", id161}, {"subject", "too long"}},
                                       {{"id", id160}, {"subject", "longest"}},
                                       {{"id", "twice"}, {"subject", "one"}},
                                       {{"id", "twice"}, {"subject", "two"}},
                                   }))
                  .ok());
  RawResponse reply = get("/api/events");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  std::vector<std::string> ids;
  const json listed = bodyJson(reply);
  for (const auto& event : listed.at("events")) ids.push_back(event.at("event_id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"first", id160, "twice", "twice"})) << reply.body;
  // Nothing was acknowledged on the way.
  EXPECT_EQ(requestCount("/v1/ack"), 0u);
}

TEST_F(ServiceLinkTest, AcknowledgementsAreCheckedStoredAndForwardedAsSent) {
  const std::string relay = connect();
  const std::string token = serviceToken();
  ASSERT_TRUE(service().addMails(relay, json::array({{{"id", "a1"}}, {{"id", "a2"}}, {{"id", "a3"}}})).ok());

  json tooMany = json::array();
  for (int i = 0; i < 201; ++i) tooMany.push_back("id-" + std::to_string(i));
  RawResponse overLimit = post("/api/ack", json{{"ids", tooMany}}.dump());
  EXPECT_EQ(overLimit.status, 400u);
  EXPECT_EQ(errorOf(overLimit), "Invalid acknowledgement");
  for (const std::string& body : {std::string("not json"), std::string(R"({"ids":"a1"})"),
                                  std::string(R"({"ids":[1]})")}) {
    RawResponse bad = post("/api/ack", body);
    EXPECT_EQ(bad.status, 400u) << body;
    EXPECT_EQ(errorOf(bad), "Invalid acknowledgement") << body;
  }
  for (const json& ids : {json::array({"a1", ""}), json::array({"a1", std::string(161, 'k')})}) {
    RawResponse bad = post("/api/ack", json{{"ids", ids}}.dump());
    EXPECT_EQ(bad.status, 400u);
    EXPECT_EQ(errorOf(bad), "Invalid acknowledgement ID");
  }
  EXPECT_EQ(requestCount("/v1/ack"), 0u);
  EXPECT_EQ(bodyJson(get("/api/events")).at("events").size(), 3u);

  // Order and repeats go to the service exactly as the page sent them.
  RawResponse ack = post("/api/ack", R"({"ids":["a2","a1","a2"]})");
  EXPECT_EQ(ack.status, 200u);
  EXPECT_EQ(ack.body, "{\"ok\":true}\n");
  auto forwarded = service().requestsFor("/v1/ack");
  ASSERT_TRUE(forwarded.ok());
  ASSERT_EQ(forwarded->size(), 1u);
  EXPECT_EQ((*forwarded)[0].at("body"), R"({"ids":["a2","a1","a2"]})");
  EXPECT_EQ(test::recordedHeader((*forwarded)[0], "authorization"), std::optional<std::string>("Bearer " + token));

  std::vector<std::string> left;
  const json remaining = bodyJson(get("/api/events"));
  for (const auto& event : remaining.at("events")) left.push_back(event.at("event_id"));
  EXPECT_EQ(left, (std::vector<std::string>{"a3"}));
  EXPECT_EQ(status().at("last_error"), "");

  // An absent list is stored as nothing new and forwarded as null.
  EXPECT_EQ(post("/api/ack", "{}").status, 200u);
  auto again = service().requestsFor("/v1/ack");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->back().at("body"), R"({"ids":null})");
}

TEST_F(ServiceLinkTest, AFailedForwardIsRetriedByTheNextFetch) {
  const std::string relay = connect();
  ASSERT_TRUE(service().addMails(relay, json::array({{{"id", "r1"}}, {{"id", "r2"}}})).ok());
  ASSERT_TRUE(service().fault("/v1/ack", {{"status", 500}, {"json", {{"error", "busy"}}}}, 1).ok());

  RawResponse ack = post("/api/ack", R"({"ids":["r1"]})");
  EXPECT_EQ(ack.status, 200u);
  EXPECT_EQ(status().at("last_error"), "Inbox cleanup will retry later: service returned HTTP 500");
  auto accounts = service().accounts();
  ASSERT_TRUE(accounts.ok());
  EXPECT_EQ((*accounts)[0].at("events").size(), 2u);

  // The service still returns r1: it is hidden and acknowledged again.
  ASSERT_TRUE(service().forgetRequests().ok());
  RawResponse events = get("/api/events");
  ASSERT_EQ(events.status, 200u);
  const json listed = bodyJson(events).at("events");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("event_id"), "r2");
  auto retried = service().requestsFor("/v1/ack");
  ASSERT_TRUE(retried.ok());
  ASSERT_EQ(retried->size(), 1u);
  EXPECT_EQ((*retried)[0].at("body"), R"({"ids":["r1"]})");
  accounts = service().accounts();
  ASSERT_TRUE(accounts.ok());
  EXPECT_EQ((*accounts)[0].at("events").size(), 1u);
  // A good fetch clears the last error.
  EXPECT_EQ(status().at("last_error"), "");

  // A failing re-acknowledgement is silent.
  ASSERT_TRUE(service().addMails(relay, json::array({{{"id", "r1"}}})).ok());
  ASSERT_TRUE(service().fault("/v1/ack", {{"status", 503}}).ok());
  RawResponse quiet = get("/api/events");
  EXPECT_EQ(quiet.status, 200u);
  EXPECT_EQ(bodyJson(quiet).at("events").size(), 1u);
  EXPECT_EQ(status().at("last_error"), "");
}

TEST_F(ServiceLinkTest, IdsAcknowledgedWhileDisconnectedAreDroppedOnceConnected) {
  ASSERT_EQ(post("/api/ack", R"({"ids":["offline-1"]})").status, 200u);
  const std::string relay = connect();
  ASSERT_TRUE(service().addMails(relay, json::array({{{"id", "offline-1"}}, {{"id", "fresh"}}})).ok());
  const json events = bodyJson(get("/api/events")).at("events");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].at("event_id"), "fresh");
  auto accounts = service().accounts();
  ASSERT_TRUE(accounts.ok());
  EXPECT_EQ((*accounts)[0].at("events").size(), 1u);
}

TEST_F(ServiceLinkTest, TheAcknowledgedListKeepsTheNewestThreeThousand) {
  for (int request = 0; request < 16; ++request) {
    json ids = json::array();
    for (int i = 0; i < 200; ++i) ids.push_back("ack-" + std::to_string(request * 200 + i));
    ASSERT_EQ(post("/api/ack", json{{"ids", ids}}.dump()).status, 200u);
  }
  const auto acked = storedRecord().acked.value_or(std::vector<std::string>{});
  EXPECT_EQ(acked.size(), 3000u);
  const std::set<std::string> kept(acked.begin(), acked.end());
  EXPECT_EQ(kept.size(), 3000u);
  for (int i = 3000; i < 3200; ++i) EXPECT_TRUE(kept.contains("ack-" + std::to_string(i))) << i;
}

TEST_F(ServiceLinkTest, AFailedFetchIsReportedAndRemembered) {
  connect();
  ASSERT_TRUE(service().fault("/v1/events", {{"status", 503}}, 1).ok());
  RawResponse failed = get("/api/events");
  EXPECT_EQ(failed.status, 502u);
  EXPECT_EQ(errorOf(failed), "Cannot reach secure email inbox: service returned HTTP 503");
  json after = status();
  EXPECT_EQ(after.at("last_error"), "service returned HTTP 503");
  EXPECT_EQ(after.at("last_success"), "");

  ASSERT_EQ(get("/api/events").status, 200u);
  after = status();
  EXPECT_EQ(after.at("last_error"), "");
  const std::string success = after.at("last_success");
  EXPECT_TRUE(std::regex_match(success, std::regex("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z"))) << success;

  // A later failure keeps the last success; disconnecting keeps both.
  ASSERT_TRUE(service().fault("/v1/events", {{"status", 401}}, 1).ok());
  EXPECT_EQ(get("/api/events").status, 502u);
  ASSERT_EQ(post("/api/disconnect", "{}").status, 200u);
  after = status();
  EXPECT_EQ(after.at("last_error"), "service returned HTTP 401");
  EXPECT_EQ(after.at("last_success"), success);
}

// A hostile or broken service gets nothing but the error message.
TEST_F(ServiceLinkTest, BrokenEventAnswersFailTheFetchAndNothingElse) {
  connect();
  const json answers[] = {
      {{"body", "<html>gateway</html>"}},
      {{"body", R"({"events":"many"})"}},
      {{"body", R"({"events":[{"id":7}]})"}},
      {{"body", R"({"events":[1,2]})"}},
      {{"body", R"([{"id":"x"}])"}},
      {{"body", R"({"events":[]} {"events":[]})"}},
      {{"body", R"({"events":[{"id":"cut)"}},
      {{"body", "{\"deep\":" + std::string(100000, '[')}},
      {{"status", 204}},
      {{"bodyBytes", 0}},
  };
  for (const auto& answer : answers) {
    ASSERT_TRUE(service().fault("/v1/events", answer, 1).ok());
    RawResponse reply = get("/api/events");
    EXPECT_EQ(reply.status, 502u) << answer.dump().substr(0, 80);
    EXPECT_TRUE(errorOf(reply).starts_with("Cannot reach secure email inbox: ")) << errorOf(reply);
  }
  // Keys in another letter case still count.
  ASSERT_TRUE(service()
                  .fault("/v1/events", {{"body", R"({"EVENTS":[{"ID":"cased","Subject":"Submission received"}]})"}},
                         1)
                  .ok());
  const json events = bodyJson(get("/api/events")).at("events");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].at("event_id"), "cased");
  EXPECT_EQ(events[0].at("status"), "submitted");
}

// ----------------------------------------------------------------- search

TEST_F(ServiceLinkTest, SearchNeedsAConnectionBeforeAnyOtherCheck) {
  const std::string kNotConnected =
      "Connect the secure online service in Automation before using live Spotify search";
  for (const std::string target : {"/api/scout?q=lofi", "/api/scout?q=x", "/api/scout/playlist?id=short"}) {
    RawResponse reply = get(target);
    EXPECT_EQ(reply.status, 409u) << target;
    EXPECT_EQ(errorOf(reply), kNotConnected) << target;
  }
  for (const std::string path : {"/api/scout", "/api/scout/playlist"}) {
    RawResponse reply = post(path, "{}");
    EXPECT_EQ(reply.status, 405u);
    EXPECT_EQ(errorOf(reply), "Method not allowed");
  }
}

TEST_F(ServiceLinkTest, PlaylistDetailChecksTheIdAndPassesTheAnswerThrough) {
  connect();
  const std::string id = "37i9dQZF1DXcBWIGoYBM5M";
  const std::vector<std::string> badIds = {id.substr(1), id + "x", "37i9dQZF1DXcBWIGoYBM-M",
                                           "37i9dQZF1DXcBWIGoYBM_M", "", "37i9dQZF1DXcBWIGoYBM%C3%A9"};
  for (const auto& bad : badIds) {
    RawResponse reply = get("/api/scout/playlist?id=" + bad);
    EXPECT_EQ(reply.status, 400u) << bad;
    EXPECT_EQ(errorOf(reply), "Invalid playlist link") << bad;
  }
  EXPECT_EQ(requestCount("/v1/scout/playlist"), 0u);

  const std::string answer = "  {\"playlist\":{\"tracks\":12,\"id\":\"" + id + "\",\"followers\":null},\"x\":\"<b>\"}\n ";
  ASSERT_TRUE(service().fault("/v1/scout/playlist", {{"body", answer}}, 1).ok());
  RawResponse reply = get("/api/scout/playlist?id=" + id + "&id=other");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  // Byte for byte, white space around it left out, no line feed added.
  EXPECT_EQ(reply.body, "{\"playlist\":{\"tracks\":12,\"id\":\"" + id + "\",\"followers\":null},\"x\":\"<b>\"}");
  EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(reply.header("Cache-Control"), "no-store");
  EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
  auto sent = service().requestsFor("/v1/scout/playlist");
  ASSERT_TRUE(sent.ok());
  ASSERT_EQ(sent->size(), 1u);
  EXPECT_EQ((*sent)[0].at("path"), "/v1/scout/playlist?id=" + id);
  EXPECT_EQ((*sent)[0].at("method"), "GET");
  EXPECT_EQ((*sent)[0].at("body"), "");
  EXPECT_FALSE(test::recordedHeader((*sent)[0], "content-type").has_value());

  // The fake's own answer, unscripted.
  RawResponse real = get("/api/scout/playlist?id=" + id);
  ASSERT_EQ(real.status, 200u);
  EXPECT_EQ(bodyJson(real).at("playlist").at("id"), id);
}

TEST_F(ServiceLinkTest, SearchWordsAreCountedInCharactersAndTheOffsetGoesUnchecked) {
  connect();
  // "%E9%9F%B3" is one character in three bytes.
  std::string hundredEscaped;  // 100 characters, 300 bytes
  for (int i = 0; i < 100; ++i) hundredEscaped += "%E9%9F%B3";
  struct Case {
    std::string query;
    std::string forwarded;  // the service's query, or "" when refused
  };
  const std::vector<Case> cases = {
      {"q=%20a%20", ""},
      {"q=", ""},
      {"offset=10", ""},
      {"q=" + std::string(101, 'w'), ""},
      {"q=" + hundredEscaped + "%E9%9F%B3", ""},
      {"q=ab", "q=ab&offset=0"},
      {"q=++lo+fi++&offset=", "q=lo+fi&offset=0"},
      {"q=" + std::string(100, 'w'), "q=" + std::string(100, 'w') + "&offset=0"},
      {"q=" + hundredEscaped + "&offset=20", "q=" + hundredEscaped + "&offset=20"},
      {"q=rock%26roll&offset=a%20b%26c", "q=rock%26roll&offset=a+b%26c"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(service().forgetRequests().ok());
    RawResponse reply = get("/api/scout?" + c.query);
    auto sent = service().requestsFor("/v1/scout");
    ASSERT_TRUE(sent.ok());
    if (c.forwarded.empty()) {
      EXPECT_EQ(reply.status, 400u) << c.query;
      EXPECT_EQ(errorOf(reply), "Search between 2 and 100 characters") << c.query;
      EXPECT_TRUE(sent->empty()) << c.query;
    } else {
      ASSERT_EQ(sent->size(), 1u) << c.query;
      EXPECT_EQ((*sent)[0].at("path"), "/v1/scout?" + c.forwarded);
    }
  }

  // A page of the fake's results passes through; a bad offset is the
  // service's to refuse.
  RawResponse page = get("/api/scout?q=lofi&offset=30");
  ASSERT_EQ(page.status, 200u) << page.body;
  EXPECT_EQ(bodyJson(page).at("playlists").size(), 5u);
  EXPECT_EQ(bodyJson(page).at("has_more"), false);
  RawResponse badOffset = get("/api/scout?q=lofi&offset=abc");
  EXPECT_EQ(badOffset.status, 502u);
  EXPECT_EQ(errorOf(badOffset), "Playlist search unavailable: service returned HTTP 400");
}

TEST_F(ServiceLinkTest, SearchAnswersAreBoundedAtHalfAMebibyte) {
  connect();
  const json base = {{"playlists", json::array()}, {"has_more", false}};
  ASSERT_TRUE(service().fault("/v1/scout", {{"jsonBytes", 524288}, {"jsonBase", base}}, 1).ok());
  RawResponse edge = get("/api/scout?q=lofi");
  EXPECT_EQ(edge.status, 200u);
  EXPECT_EQ(edge.body.size(), 524288u);

  ASSERT_TRUE(service().fault("/v1/scout", {{"jsonBytes", 524289}, {"jsonBase", base}}, 1).ok());
  RawResponse over = get("/api/scout?q=lofi");
  EXPECT_EQ(over.status, 502u);
  EXPECT_EQ(errorOf(over), "Spotify response too large");

  // The client reads 1 MiB whole; past it the answer is cut and refused.
  ASSERT_TRUE(service().fault("/v1/scout", {{"jsonBytes", 1048576}, {"jsonBase", base}}, 1).ok());
  RawResponse mebibyte = get("/api/scout?q=lofi");
  EXPECT_EQ(mebibyte.status, 502u);
  EXPECT_EQ(errorOf(mebibyte), "Spotify response too large");

  ASSERT_TRUE(service().fault("/v1/scout", {{"jsonBytes", 1048577}, {"jsonBase", base}}, 1).ok());
  RawResponse cut = get("/api/scout?q=lofi");
  EXPECT_EQ(cut.status, 502u);
  EXPECT_EQ(errorOf(cut), "Playlist search unavailable: service answer is larger than 1 MiB");

  ASSERT_TRUE(service().fault("/v1/scout", {{"body", "{\"playlists\":[] trailing"}}, 1).ok());
  RawResponse broken = get("/api/scout?q=lofi");
  EXPECT_EQ(broken.status, 502u);
  EXPECT_TRUE(errorOf(broken).starts_with("Playlist search unavailable: ")) << errorOf(broken);
}

// ----------------------------------------------------------- client rules

TEST_F(ServiceLinkTest, RedirectsAreNotFollowed) {
  connect();
  for (int code : {301, 302, 307, 308}) {
    ASSERT_TRUE(service().forgetRequests().ok());
    ASSERT_TRUE(service()
                    .fault("/v1/events",
                           {{"status", code}, {"headers", {{"Location", kServiceUrl + "/v1/elsewhere"}}}}, 1)
                    .ok());
    RawResponse reply = get("/api/events");
    EXPECT_EQ(reply.status, 502u);
    EXPECT_EQ(errorOf(reply), "Cannot reach secure email inbox: service returned HTTP " + std::to_string(code));
    EXPECT_EQ(requestCount("/v1/elsewhere"), 0u);
  }
}

TEST_F(ServiceLinkTest, AnEmptySuccessIsAFailure) {
  connect();
  ASSERT_TRUE(service().fault("/v1/ack", {{"status", 204}}, 1).ok());
  EXPECT_EQ(post("/api/ack", R"({"ids":["e1"]})").status, 200u);
  const std::string lastError = status().at("last_error");
  EXPECT_TRUE(lastError.starts_with("Inbox cleanup will retry later: ")) << lastError;
  EXPECT_GT(lastError.size(), std::string("Inbox cleanup will retry later: ").size());
}

TEST_F(ServiceLinkTest, AnUntrustedCertificateIsRefused) {
  // The same service, trusting only a CA that signed nothing it shows.
  auto environment = service().environment();
  environment["SSL_CERT_FILE"] = service().info().untrustedCaFile;
  restartProduct(environment);
  ASSERT_TRUE(service().addInvites({kInvite}).ok());
  RawResponse reply = registerWith(kServiceUrl, kInvite);
  EXPECT_EQ(reply.status, 400u);
  EXPECT_TRUE(errorOf(reply).starts_with("Connection failed: ")) << errorOf(reply);
  EXPECT_EQ(requestCount("/v1/register"), 0u);
  EXPECT_EQ(status().at("connected"), false);
}

// The one slow case: a service that never answers keeps its caller waiting
// for the client's 12 seconds, and meanwhile the page loads and a save and
// the status are answered at once: nothing waits for the service but the
// calls to it.
TEST_F(ServiceLinkTest, ASilentServiceTimesOutAfterTwelveSecondsWhileThePageSavesAndStatusAreAnswered) {
  connect();
  ASSERT_TRUE(service().fault("/v1/events", {{"silent", true}}, 1).ok());
  const auto started = std::chrono::steady_clock::now();
  auto pending = std::async(std::launch::async, [this] { return get("/api/events", 40s); });
  std::this_thread::sleep_for(500ms);

  auto answeredAtOnce = [&](const char* what, const std::function<RawResponse()>& ask) {
    SCOPED_TRACE(what);
    const auto asked = std::chrono::steady_clock::now();
    RawResponse reply = ask();
    EXPECT_EQ(reply.status, 200u) << reply.body;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout) << "answered only after the silent call";
  };
  answeredAtOnce("page", [&] { return get("/", 5s); });
  answeredAtOnce("save", [&] {
    return post("/api/state", json{{"state", {{"songs", json::array()}, {"playlists", json::array()},
                                              {"entries", json::array()}}},
                                   {"rev", 0}}
                                  .dump());
  });
  answeredAtOnce("status", [&] { return get("/api/status", 5s); });

  RawResponse events = pending.get();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(events.status, 502u);
  EXPECT_TRUE(errorOf(events).starts_with("Cannot reach secure email inbox: ")) << errorOf(events);
  EXPECT_GE(took, 11500ms);
  EXPECT_LT(took, 16s);
  EXPECT_EQ(storedRecord().rev, 1);
}

// What a call brings is applied to the record as it is when the answer
// comes: mails fetched for an account disconnected meanwhile are not
// shown, and their failure is no error of the PC's inbox.
TEST_F(ServiceLinkTest, AnAnswerForAnAccountDisconnectedMeanwhileIsDropped) {
  connect();
  ASSERT_TRUE(service().fault("/v1/events", {{"delayMs", 1500}, {"status", 500}}, 1).ok());
  auto pending = std::async(std::launch::async, [this] { return get("/api/events", 20s); });
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(post("/api/disconnect", "{}").status, 200u);
  RawResponse events = pending.get();
  EXPECT_EQ(events.status, 200u);
  EXPECT_EQ(events.body, "{\"events\":[]}\n");
  EXPECT_EQ(status().at("last_error"), "");
  EXPECT_EQ(status().at("connected"), false);
}

}  // namespace
}  // namespace tw::testing
