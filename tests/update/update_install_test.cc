// The self-update of the real executable (the test build, whose release key
// is the test key pair's public half) against the fake online service over
// real HTTPS: the check, every refused manifest and download, the hand-off,
// the finish-update mode with its refusals, and a full install that replaces
// the running program and starts the new one.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_service.h"
#include "host/backup/backup_file.h"
#include "host/update/download_update.h"
#include "release_signing.h"
#include "tests/process/running_instance.h"
#include "tests/support/host_fixtures.h"
#include "update_fixtures.h"

namespace tw::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr unsigned short kPort = 18765;
// The port is written out again here and has to agree with kPort; requests send this text as their
// Host header.
const std::string kHost = "127.0.0.1:18765";
const std::string kServiceUrl = "https://inbox.trackwell-test.workers.dev";
const std::string kReleasePath = "/releases/trackwell-0.3.0.exe";
// Built from the two constants above, which must stay defined before it. A manifest case flips the
// character at index 30 of this text, the "o" of "workers", so a changed address needs that index
// looked at again.
const std::string kReleaseUrl = kServiceUrl + kReleasePath;
const std::string kReleaseNotes = "Faster sync & a calmer inbox.";
const std::string kProgram = "trackwell";
const std::string kStaged = "trackwell.update";

// Parsing with exceptions off turns a body that is not JSON into a discarded value. Callers that
// then use at() still fail, because at() with a key throws on anything but an object.
json bodyJson(const RawResponse& reply) { return json::parse(reply.body, nullptr, false); }

// Falls back to the whole body between angle brackets, so a failed comparison shows what the
// program really answered, for example "<>" for an empty body.
std::string errorOf(const RawResponse& reply) {
  const json body = bodyJson(reply);
  return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "<" + reply.body + ">";
}

// Writes the fields just as given and signs nothing, so a test can publish a manifest whose
// signature no longer fits its contents.
json manifestJson(const ReleaseManifest& m) {
  return json{{"version", m.version}, {"url", m.url}, {"sha256", m.sha256}, {"signature", m.signature},
              {"notes", m.notes}};
}

// Gives each test a freshly copied program in an emptied app folder, while the fake service, the
// home and the release bytes are shared by the whole suite. The usual order in a test is
// startProduct, then connect, then publish, then requests to the check or install route. Tests
// that need the program under another name or from the staged file start it themselves.
class UpdateInstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempHome();
    installRecordingPrograms(home_->root());
    // The release: the test build with bytes appended, so it is another
    // file than the installed one yet the same program.
    release_ = new std::string(readBytes(TRACKWELL_EXE) + std::string("\nrelease 0.3.0 of the update tests\n"));
    writeBytes(home_->root() / "release.bin", *release_);
    auto started = test::FakeService::start();
    if (started.ok()) {
      service_ = std::move(*started).release();
    } else {
      startError_ = new std::string(started.error().message());
    }
  }

  static void TearDownTestSuite() {
    // Each pointer is cleared after its delete, because the suite derived from this one runs the
    // same set-up on the same static members.
    delete service_;
    service_ = nullptr;
    delete home_;
    home_ = nullptr;
    delete release_;
    release_ = nullptr;
  }

  // A failed assertion here skips the test body, but TearDown still runs. Removing both folders
  // keeps the state and leftovers of one test from reaching the next.
  void SetUp() override {
    ASSERT_NE(service_, nullptr) << (startError_ ? *startError_ : "");
    ASSERT_TRUE(service_->reset().ok());
    fs::remove_all(home_->stateFile().parent_path());
    fs::remove_all(appFolder());
    fs::create_directories(appFolder());
    copyProgram(TRACKWELL_EXE, installed());
    installedBytes_ = readBytes(installed());
  }

  void TearDown() override {
    product_.reset();
    // A finish-update process the product handed off to may still be
    // watching the new program; ended later, it would put the previous one
    // back and start it after this test, holding the port for every test
    // after it. So the watcher goes first, then whatever runs the installed
    // file, until the port is free.
    endProcesses(processesRunning(staged()));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Looks again after each round, because a process may have started between the listing and the
    // ending. The loop gives up after 10 seconds without failing the test.
    do {
      endProcesses(processesRunning(installed()));
      if (processesRunning(installed()).empty() && !portAcceptsConnections(kPort)) break;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
  }

  // A sanitizer build of the program is larger than any update may be, so
  // the cases that publish it as the release cannot run on such a build.
  static bool releaseIsOverTheLimit() { return release_->size() > kMaxUpdateBytes; }
  static constexpr const char* kReleaseOverTheLimit =
      "this build of the program is larger than an update may be (a sanitizer build)";

  static fs::path root() { return home_->root(); }
  static fs::path appFolder() { return root() / "app"; }
  static fs::path installed() { return appFolder() / kProgram; }
  static fs::path staged() { return appFolder() / kStaged; }
  test::FakeService& service() { return *service_; }

  // emplace leaves a key that is already present alone, so an entry passed in extra wins over the
  // service's entry of the same name.
  std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) {
    for (const auto& [key, value] : service_->environment()) extra.emplace(key, value);
    return programEnvironment(root(), extra);
  }

  // The port is checked first, since a server left on it would answer in place of this one. The
  // session must be set before get is used, and get supplies the token that post needs. An
  // assertion that fails here leaves only this method, so the calling test goes on.
  void startProduct() {
    const std::string held = portHeldMessage(kPort);
    ASSERT_TRUE(held.empty()) << held;
    product_ = std::make_unique<Program>(installed(), std::vector<std::string>{}, environment(), root() / "product");
    ASSERT_TRUE(product_->waitForBanner(10s)) << product_->standardError();
    session_ = openSession(root());
    ASSERT_FALSE(session_.empty());
    csrf_ = bodyJson(get("/api/status")).at("csrf").get<std::string>();
  }

  // Opens a new connection for each request. The default limit is longer than the waits that the
  // tests below measure: 12 seconds for a download and 15 for an unconfirmed hand-off make 27,
  // still under 40.
  RawResponse exchange(const std::string& raw, std::chrono::milliseconds limit = 40s) {
    RawConnection connection(kPort);
    connection.send(raw);
    return connection.read(false, limit);
  }

  RawResponse get(const std::string& target) {
    return exchange("GET " + target + " HTTP/1.1\r\nHost: " + kHost + "\r\nCookie: " + session_ + "\r\n\r\n");
  }

  // Needs startProduct to have filled session_ and csrf_. The length is counted in bytes from
  // body, so it stays right whatever the body holds.
  RawResponse post(const std::string& path, const std::string& body) {
    return exchange("POST " + path + " HTTP/1.1\r\nHost: " + kHost + "\r\nCookie: " + session_ +
                    "\r\nX-Trackwell-CSRF: " + csrf_ +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
  }

  // The service must know the invite before the program registers with it, so it is added first.
  // The registration goes through post and so needs a started program.
  void connect() {
    ASSERT_TRUE(service().addInvites({"invite-code-0001"}).ok());
    RawResponse reply =
        post("/api/register", json{{"endpoint", kServiceUrl}, {"invite", "invite-code-0001"}}.dump());
    ASSERT_EQ(reply.status, 200u) << reply.body;
  }

  // The manifest as the release owner makes it: with the publishing tool.
  json publishedManifest() {
    Program tool(TRACKWELL_RELEASE_TOOL,
                 {"manifest", "--version", "0.3.0", "--url", kReleaseUrl, "--file", (root() / "release.bin").string(),
                  "--key", TW_TEST_PRIVATE_KEY, "--notes", kReleaseNotes},
                 programEnvironment(root(), {}), root() / "tool");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // method that returns json. Output that is not JSON comes back as a discarded value.
    EXPECT_EQ(tool.waitForExit(30s), 0) << tool.standardError();
    return json::parse(tool.standardOutput(), nullptr, false);
  }

  void publish(const json& manifest) { ASSERT_TRUE(service().setRelease(manifest).ok()); }

  // A failed query gives -1, so a test that expects 0 downloads cannot pass by accident.
  int downloadRequests() {
    auto requests = service().requestsFor(kReleasePath);
    return requests.ok() ? static_cast<int>(requests->size()) : -1;
  }

  // The program still serves, and the app folder holds only what it held.
  void expectNothingChanged(const std::string& label) {
    EXPECT_EQ(folderNames(appFolder()), std::vector<std::string>{kProgram}) << label;
    EXPECT_EQ(readBytes(installed()), installedBytes_) << label;
    EXPECT_EQ(get("/api/status").status, 200u) << label;
  }

  static TempHome* home_;
  static test::FakeService* service_;
  static std::string* startError_;
  static std::string* release_;
  std::unique_ptr<Program> product_;
  // The session cookie and the token belong to one run of the program; after a restart both have
  // to be fetched again.
  std::string session_;
  std::string csrf_;
  std::string installedBytes_;
};

TempHome* UpdateInstallTest::home_ = nullptr;
test::FakeService* UpdateInstallTest::service_ = nullptr;
std::string* UpdateInstallTest::startError_ = nullptr;
std::string* UpdateInstallTest::release_ = nullptr;

TEST_F(UpdateInstallTest, PublishingToolSignsWhatTheProgramAccepts) {
  if (releaseIsOverTheLimit()) GTEST_SKIP() << kReleaseOverTheLimit;
  const json manifest = publishedManifest();
  ASSERT_TRUE(manifest.is_object());
  EXPECT_EQ(manifest["version"], "0.3.0");
  EXPECT_EQ(manifest["url"], kReleaseUrl);
  EXPECT_EQ(manifest["sha256"], sha256Hex(*release_));
  EXPECT_EQ(manifest["notes"], kReleaseNotes);
  ReleaseManifest read{manifest["version"], manifest["url"], manifest["sha256"], manifest["signature"],
                       manifest["notes"]};
  // Signing the read fields again with the test key must give the same text, so the comparison
  // relies on equal input and key producing an equal signature.
  EXPECT_EQ(read.signature, signatureFor(read, testBuildKey()));
}

TEST_F(UpdateInstallTest, NotConnectedAsksNothingOfTheService) {
  startProduct();
  // The list is evaluated from left to right, so the check is asked before the install. Both must
  // stop at the missing connection, and the empty request log afterwards shows that no manifest
  // was fetched.
  for (const auto& reply : {get("/api/update-check"), post("/api/update-install", "{}")}) {
    EXPECT_EQ(reply.status, 503u);
    EXPECT_EQ(errorOf(reply), "Connect the Trackwell online service to check updates");
  }
  EXPECT_TRUE(service().requestsFor("/v1/update")->empty());
}

TEST_F(UpdateInstallTest, CheckAndInstallRoutesAnswerOnlyTheirMethodAndPaths) {
  startProduct();
  EXPECT_EQ(post("/api/update-check", "{}").status, 405u);
  EXPECT_EQ(errorOf(post("/api/update-check", "{}")), "Method not allowed");
  EXPECT_EQ(get("/api/update-install").status, 405u);
  // A cut-off path, a longer one and one with a capital letter: the route must match by its whole
  // name and by case.
  for (const std::string path : {"/api/update-", "/api/update-checks", "/api/update-Check"}) {
    RawResponse reply = get(path);
    EXPECT_EQ(reply.status, 404u) << path;
    EXPECT_EQ(errorOf(reply), "Not found") << path;
  }
  // The install changes the program: no request without the page's token.
  RawResponse unsigned_ = exchange("POST /api/update-install HTTP/1.1\r\nHost: " + kHost + "\r\nCookie: " +
                                   session_ + "\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_EQ(unsigned_.status, 403u);
}

TEST_F(UpdateInstallTest, NothingPublishedOrNoNewerReleaseIsReportedAndNothingIsDownloaded) {
  startProduct();
  connect();
  RawResponse none = get("/api/update-check");
  // With no release set the service answers 404, which the check passes on as a 503 with the
  // original status in its text.
  EXPECT_EQ(none.status, 503u);
  EXPECT_EQ(errorOf(none), "service returned HTTP 404");

  publish(json{{"version", ""}, {"url", kReleaseUrl}});
  EXPECT_EQ(errorOf(get("/api/update-check")), "No update has been published");
  publish(json{{"version", "0.3"}, {"url", kReleaseUrl}});
  EXPECT_EQ(errorOf(get("/api/update-check")), "Invalid release version");
  publish(json{{"version", 3}, {"url", kReleaseUrl}});
  EXPECT_EQ(get("/api/update-check").status, 503u);

  ASSERT_TRUE(service().publishFile(kReleasePath, (root() / "release.bin").string()).ok());
  // The running version is 0.2.1. 0.2.01 counts as no newer despite its leading zero, and 0.1.9 is
  // older because the middle number decides before the last one.
  for (const std::string version : {"0.2.1", "0.2.01", "0.1.9"}) {
    // Not newer: not verified either, so an unsigned manifest is fine here.
    publish(json{{"version", version}, {"url", "http://localhost/x"}, {"notes", "old"}});
    RawResponse check = get("/api/update-check");
    ASSERT_EQ(check.status, 200u) << check.body;
    EXPECT_EQ(bodyJson(check), (json{{"available", false}, {"current", "0.2.1"}, {"notes", "old"},
                                     {"version", version}}));
    RawResponse install = post("/api/update-install", "{}");
    // Here the manifest could be read and the install itself is refused, so the answer is 502; a
    // manifest that fails its checks gives 503 in the next test.
    EXPECT_EQ(install.status, 502u);
    EXPECT_EQ(errorOf(install), "No newer release");
  }
  EXPECT_EQ(downloadRequests(), 0);
  expectNothingChanged("no newer release");
}

TEST_F(UpdateInstallTest, HostileManifestsAreRefusedBeforeAnyDownload) {
  startProduct();
  connect();
  ASSERT_TRUE(service().publishFile(kReleasePath, (root() / "release.bin").string()).ok());
  const ReleaseManifest good = signedManifest({"0.3.0", kReleaseUrl, sha256Hex(*release_), "", kReleaseNotes});
  // Another character that every field's alphabet allows (digit, hex,
  // Base64, host name), so the field still reads and only the signature can
  // tell: flipping a bit of "a" or "f" in a digest would make it no hex at all.
  auto flipped = [](std::string text, std::size_t at) {
    text[at] = text[at] == '0' ? '1' : '0';
    return text;
  };
  // Changes a copy and does not sign it again, so the signature no longer fits what the manifest
  // says.
  auto edited = [&](auto edit) {
    ReleaseManifest m = good;
    edit(m);
    return m;
  };
  // Signs after the edit, so the signature is good and only the rule about the address or the
  // digest can refuse the manifest.
  auto resigned = [&](auto edit) { return signedManifest(edited(edit)); };
  const std::string bad = "Release signature was not valid";
  const std::string plain = "Release URL must be HTTPS with no credentials, port, or query";
  const std::string local = "Release URL host not public";
  struct Case {
    std::string name;
    ReleaseManifest manifest;
    std::string expected;
  };
  // The first five cases have a signature that does not fit: index 30 turns "workers" into
  // "w0rkers", and index 63 is the last digit of the digest. The others are correctly signed, and
  // even port 443, the usual HTTPS port, is refused once it is written out.
  const std::vector<Case> cases = {
      // 0.3.0 becomes 0.3.1: still newer, so the signature decides.
      {"version byte flipped", edited([&](auto& m) { m.version = flipped(m.version, 4); }), bad},
      {"address byte flipped", edited([&](auto& m) { m.url = flipped(m.url, 30); }), bad},
      {"digest byte flipped", edited([&](auto& m) { m.sha256 = flipped(m.sha256, 63); }), bad},
      {"signature byte flipped", edited([&](auto& m) { m.signature = flipped(m.signature, 20); }), bad},
      {"another key", signedManifest(good, otherKey()), bad},
      {"local host", resigned([](auto& m) { m.url = "https://localhost/trackwell-0.3.0.exe"; }), local},
      {"IPv4 literal", resigned([](auto& m) { m.url = "https://127.0.0.1/trackwell-0.3.0.exe"; }), local},
      {"IPv6 literal", resigned([](auto& m) { m.url = "https://[::1]/trackwell-0.3.0.exe"; }), local},
      {"port", resigned([](auto& m) { m.url = kServiceUrl + ":443" + kReleasePath; }), plain},
      {"query", resigned([](auto& m) { m.url = kReleaseUrl + "?token=1"; }), plain},
      {"plain HTTP", resigned([](auto& m) { m.url = "http://inbox.trackwell-test.workers.dev" + kReleasePath; }),
       plain},
      {"another kind of file", resigned([](auto& m) { m.url = kServiceUrl + "/releases/trackwell-0.3.0.zip"; }),
       "Release must be an executable"},
      {"malformed digest", resigned([](auto& m) { m.sha256 = m.sha256.substr(1); }), "Invalid release SHA-256"},
  };
  for (const auto& c : cases) {
    publish(manifestJson(c.manifest));
    RawResponse check = get("/api/update-check");
    EXPECT_EQ(check.status, 503u) << c.name;
    EXPECT_EQ(errorOf(check), c.expected) << c.name;
    RawResponse install = post("/api/update-install", "{}");
    EXPECT_EQ(install.status, 503u) << c.name;
    EXPECT_EQ(errorOf(install), c.expected) << c.name;
  }
  // The release file is really on offer, so a count of 0 means the program stopped at the manifest
  // and not at a missing file.
  EXPECT_EQ(downloadRequests(), 0);
  expectNothingChanged("hostile manifests");
}

TEST_F(UpdateInstallTest, HostileDownloadsAreRefusedAndLeaveTheProgramAsItWas) {
  startProduct();
  connect();
  auto xs = [](std::size_t n) { return std::string(n, 'x'); };
  struct Case {
    std::string name;
    json answer;           // what the download path answers
    std::string signedFor; // the bytes whose digest the manifest signs
    std::string expected;  // the whole message, or its start when it ends in "*"
  };
  // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
  // the E of ELF would be read as one. The length 4 covers just those four bytes.
  const std::string elfButOther = std::string("\x7f" "ELF", 4) + xs(60'000);
  // Every manifest here is validly signed, so each refusal comes from the download itself. 50,000
  // and 33,554,432 bytes, which is 32 times 1,024 times 1,024, pass the size check and are stopped
  // by the header check, while 49,999 and 33,554,433 are stopped for their size. A declared length
  // that is too large has its own message.
  const std::vector<Case> cases = {
      {"wrong digest", json{{"bodyBytes", 60'000}}, elfButOther, "Downloaded file does not match signed release"},
      {"wrong header", json{{"bodyBytes", 60'000}}, xs(60'000), "Download is not a Linux executable"},
      {"one byte too short", json{{"bodyBytes", 49'999}}, xs(49'999), "Unexpected update size"},
      {"shortest size", json{{"bodyBytes", 50'000}}, xs(50'000), "Download is not a Linux executable"},
      {"largest size", json{{"bodyBytes", 33'554'432}}, xs(33'554'432), "Download is not a Linux executable"},
      {"declared one byte too long", json{{"bodyBytes", 33'554'433}}, xs(33'554'433), "Update exceeds 32 MB"},
      {"too long without a declared length", json{{"bodyBytes", 40'000'000}, {"unsized", true}}, xs(100'000),
       "Unexpected update size"},
      {"redirect", json{{"status", 302}, {"headers", {{"Location", kServiceUrl + "/elsewhere.exe"}}}}, xs(60'000),
       "Download service returned 302"},
      {"no content", json{{"status", 204}}, xs(60'000), "Download service returned 204"},
      {"partial content", json{{"status", 206}, {"bodyBytes", 60'000}}, xs(60'000), "Download service returned 206"},
      {"endless", json{{"endless", true}}, xs(60'000), "Timeout was reached*"},
      {"slow past the time limit", json{{"delayMs", 14'000}, {"bodyBytes", 60'000}}, xs(60'000),
       "Timeout was reached*"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(service().clearFaults().ok());
    ASSERT_TRUE(service().fault(kReleasePath, c.answer).ok());
    publish(manifestJson(signedManifest({"0.3.0", kReleaseUrl, sha256Hex(c.signedFor), "", kReleaseNotes})));
    // Timed for the two cases that run into the client's limit: the slow one would answer only
    // after 14 seconds, so a shorter time shows that the client gave up by itself.
    const auto began = std::chrono::steady_clock::now();
    // No check is asked first: the install route fetches and verifies the manifest by itself.
    RawResponse install = post("/api/update-install", "{}");
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(install.status, 502u) << c.name;
    const std::string message = errorOf(install);
    // The star marks a message whose tail is not fixed; it is cut off before the comparison.
    if (c.expected.ends_with('*')) {
      EXPECT_TRUE(message.starts_with(c.expected.substr(0, c.expected.size() - 1))) << c.name << ": " << message;
      // The client's limit of 12 seconds covers the whole exchange.
      EXPECT_LT(took, 14s) << c.name;
    } else {
      EXPECT_EQ(message, c.expected) << c.name;
    }
    expectNothingChanged(c.name);
  }
}

TEST_F(UpdateInstallTest, AnAppFolderThatCannotTakeTheDownloadSaysSoAndKeepsTheProgram) {
  if (releaseIsOverTheLimit()) GTEST_SKIP() << kReleaseOverTheLimit;
  startProduct();
  connect();
  ASSERT_TRUE(service().publishFile(kReleasePath, (root() / "release.bin").string()).ok());
  publish(publishedManifest());
  // Something that is not a file already holds the download's name.
  const fs::path blocked = appFolder() / "trackwell.update.downloading";
  // A folder under that name makes the open for writing fail with the system's own reason,
  // whatever rights the test runs with.
  fs::create_directories(blocked);
  RawResponse install = post("/api/update-install", "{}");
  EXPECT_EQ(install.status, 502u);
  EXPECT_EQ(errorOf(install), "Cannot write app folder: open " + blocked.string() + ": Is a directory");
  EXPECT_EQ(folderNames(appFolder()), (std::vector<std::string>{kProgram, "trackwell.update.downloading"}));
  EXPECT_EQ(readBytes(installed()), installedBytes_);
  EXPECT_EQ(get("/api/status").status, 200u);
}

TEST_F(UpdateInstallTest, ANewerSignedReleaseReplacesTheRunningProgramAndKeepsTheWorkspace) {
  if (releaseIsOverTheLimit()) GTEST_SKIP() << kReleaseOverTheLimit;
  startProduct();
  connect();
  const json workspace = {{"artist", "Mara Quill"},
                          {"songs", json::array({{{"id", "s1"}, {"title", "Low Tide"}}})},
                          {"playlists", json::array()},
                          {"entries", json::array()}};
  const std::int64_t rev = bodyJson(get("/api/state")).at("rev").get<std::int64_t>();
  ASSERT_EQ(post("/api/state", json{{"state", workspace}, {"rev", rev}}.dump()).status, 200u);
  // Backups set up: the first is written at once, beside the requests.
  const fs::path backups = root() / "backups";
  const auto backupFiles = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(backups)) {
      if (entry.path().extension() == ".twbackup") found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  ASSERT_EQ(post("/api/backup-settings", json{{"passphrase", "before every update"}, {"folder", backups.string()}}.dump())
                .status,
            200u);
  for (int i = 0; i < 200 && backupFiles().size() < 1; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(backupFiles().size(), 1u);
  const std::string stateBefore = readBytes(home_->stateFile());
  ASSERT_FALSE(stateBefore.empty());

  ASSERT_TRUE(service().publishFile(kReleasePath, (root() / "release.bin").string()).ok());
  publish(publishedManifest());
  RawResponse check = get("/api/update-check");
  ASSERT_EQ(check.status, 200u) << check.body;
  EXPECT_EQ(bodyJson(check),
            (json{{"available", true}, {"current", "0.2.1"}, {"notes", kReleaseNotes}, {"version", "0.3.0"}}));

  const auto handOff = std::chrono::steady_clock::now();
  RawResponse install = post("/api/update-install", "{}");
  ASSERT_EQ(install.status, 200u) << install.body;
  EXPECT_EQ(bodyJson(install), (json{{"ok", true}, {"restarting", true}, {"version", "0.3.0"}}));
  // Neither the manifest request nor the download carried the service token.
  auto manifestRequests = service().requestsFor("/v1/update");
  ASSERT_TRUE(manifestRequests.ok());
  ASSERT_FALSE(manifestRequests->empty());
  for (const auto& request : *manifestRequests) {
    EXPECT_EQ(request["method"], "GET");
    for (const auto& header : request["headers"]) EXPECT_NE(header[0], "Authorization");
  }
  auto downloads = service().requestsFor(kReleasePath);
  ASSERT_TRUE(downloads.ok());
  ASSERT_EQ(downloads->size(), 1u);
  for (const auto& header : (*downloads)[0]["headers"]) EXPECT_NE(header[0], "Authorization");

  // One more backup, written before the download: the workspace as it was
  // when the update began.
  ASSERT_EQ(backupFiles().size(), 2u);
  auto before = openBackupWithPassphrase(readBytes(backupFiles().back()), "before every update");
  ASSERT_TRUE(before.ok()) << before.error().message();
  EXPECT_EQ(json::parse(before->first.content.state), workspace);

  // The old process ends by itself once the new one answers.
  const auto exited = product_->waitForExit(15s);
  ASSERT_TRUE(exited.has_value());
  EXPECT_EQ(*exited, 0);

  // The finish-update process puts the release in place and starts it.
  ASSERT_TRUE(waitForPort(kPort, 30s));
  std::vector<pid_t> restarted;
  for (int i = 0; i < 100 && restarted.empty(); ++i) {
    restarted = processesRunning(installed());
    if (restarted.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(restarted.size(), 1u);
  EXPECT_EQ(readBytes("/proc/" + std::to_string(restarted[0]) + "/cmdline"), installed().string() + '\0');

  EXPECT_EQ(folderNames(appFolder()), (std::vector<std::string>{kProgram, "trackwell.previous", kStaged}));
  EXPECT_TRUE(readBytes(installed()) == *release_);
  EXPECT_TRUE(readBytes(staged()) == *release_);
  EXPECT_TRUE(readBytes(appFolder() / "trackwell.previous") == installedBytes_);
  EXPECT_EQ(fs::status(installed()).permissions() & fs::perms::all, fs::perms::owner_all);

  // The workspace file was not touched, and the new program reads it.
  EXPECT_TRUE(readBytes(home_->stateFile()) == stateBefore);
  // A new run: the old window's session no longer admits anything.
  EXPECT_EQ(get("/api/status").status, 401u);
  session_ = openSession(root());
  ASSERT_FALSE(session_.empty());
  RecordProperty("handoff_to_new_program_answering_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - handOff)
                                      .count()));
  csrf_ = bodyJson(get("/api/status")).at("csrf").get<std::string>();
  RawResponse state = get("/api/state");
  ASSERT_EQ(state.status, 200u);
  EXPECT_EQ(bodyJson(state).at("state"), workspace);
  EXPECT_EQ(bodyJson(get("/api/status")).at("connected"), true);
}

// The updater killed after it confirmed the hand-off, at any moment of its
// work: Trackwell answers again all the same, the program that handed off
// serving again or the new version it had started, and a program file is
// in its place.
TEST_F(UpdateInstallTest, AnUpdaterKilledAfterItsConfirmationLeavesTrackwellAnswering) {
  if (releaseIsOverTheLimit()) GTEST_SKIP() << kReleaseOverTheLimit;
  for (const auto delay : {0ms, 400ms, 600ms, 1000ms}) {
    SCOPED_TRACE("killed " + std::to_string(delay.count()) + " ms after the answer");
    if (delay != 0ms) {
      TearDown();
      SetUp();
    }
    startProduct();
    connect();
    ASSERT_TRUE(service().publishFile(kReleasePath, (root() / "release.bin").string()).ok());
    publish(publishedManifest());
    RawResponse install = post("/api/update-install", "{}");
    ASSERT_EQ(install.status, 200u) << install.body;
    std::this_thread::sleep_for(delay);
    // Late in a round, the updater may have finished already.
    endProcesses(processesRunning(staged()));
    const auto killed = std::chrono::steady_clock::now();

    // Past the moment the program stops serving for the hand-off, so what
    // answers is what is left once the update is over.
    std::this_thread::sleep_for(3s);
    std::string session;
    while (session.empty() && std::chrono::steady_clock::now() - killed < 20s) session = openSession(root());
    ASSERT_FALSE(session.empty()) << product_->standardError();
    RecordProperty("answering_again_ms_after_kill_at_" + std::to_string(delay.count()),
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - killed)
                                        .count()));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 20s);
    session_ = session;
    const RawResponse status = get("/api/status");
    EXPECT_EQ(status.status, 200u);
    EXPECT_TRUE(fs::exists(installed()));
    // The program that handed off serves again (it would have ended within
    // moments of the new one answering): its page is told why.
    if (!product_->waitForExit(1s).has_value()) {
      EXPECT_EQ(bodyJson(status).at("update_failure"),
                "the updater stopped before the new version answered, so Trackwell went on with the version it ran");
    }
  }
}

TEST_F(UpdateInstallTest, AProgramFileOfAnotherNameIsRefusedBeforeTheHandOffAndSaysWhatToDo) {
  // A second download saved under a copy number: the updater would refuse
  // it, so the program must not end for it.
  fs::remove(installed());
  copyProgram(TRACKWELL_EXE, appFolder() / "trackwell (1)");
  // Started by hand because startProduct runs the installed name, which has just been removed. The
  // session and the token are then fetched in the same order as there.
  product_ = std::make_unique<Program>(appFolder() / "trackwell (1)", std::vector<std::string>{}, environment(),
                                       root() / "product");
  ASSERT_TRUE(product_->waitForBanner(10s)) << product_->standardError();
  session_ = openSession(root());
  csrf_ = bodyJson(get("/api/status")).at("csrf").get<std::string>();
  connect();
  ASSERT_TRUE(service().publishFile(kReleasePath, (root() / "release.bin").string()).ok());
  publish(manifestJson(signedManifest({"0.3.0", kReleaseUrl, sha256Hex(*release_), "", kReleaseNotes})));
  RawResponse install = post("/api/update-install", "{}");
  EXPECT_EQ(install.status, 502u);
  EXPECT_EQ(errorOf(install), "Rename the program to trackwell to install updates");
  EXPECT_EQ(downloadRequests(), 0);
  EXPECT_EQ(folderNames(appFolder()), std::vector<std::string>{"trackwell (1)"});
  EXPECT_FALSE(product_->waitForExit(1s).has_value()) << "the program keeps running";
  EXPECT_EQ(get("/api/status").status, 200u);
}

TEST_F(UpdateInstallTest, AnUpdaterThatNeverConfirmsLeavesTheProgramRunningAndTheAnswerSaysWhy) {
  // A signed "release" that is an executable of this system but not the
  // program: started as the updater, it never confirms the hand-off.
  std::string other = readBytes("/bin/ls");
  // A file under the minimum would be refused for its size and never reach the hand-off.
  ASSERT_GE(other.size(), kMinUpdateBytes);
  writeBytes(root() / "other.bin", other);
  startProduct();
  connect();
  ASSERT_TRUE(service().publishFile(kReleasePath, (root() / "other.bin").string()).ok());
  publish(manifestJson(signedManifest({"0.3.0", kReleaseUrl, sha256Hex(other), "", kReleaseNotes})));
  const auto began = std::chrono::steady_clock::now();
  RawResponse install = post("/api/update-install", "{}");
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(install.status, 502u);
  EXPECT_EQ(errorOf(install),
            "The update did not start: the new version did not confirm its checks within 15 seconds. "
            "Trackwell keeps running; try again.");
  EXPECT_GE(took, 15s);
  EXPECT_FALSE(product_->waitForExit(2s).has_value()) << "the program keeps running";
  EXPECT_EQ(get("/api/status").status, 200u);
  EXPECT_TRUE(readBytes(installed()) == installedBytes_);
  // The withdrawn offer stays for an updater that comes late.
  EXPECT_EQ(folderNames(appFolder()), (std::vector<std::string>{kProgram, "trackwell.handoff.withdrawn", kStaged}));
}

TEST_F(UpdateInstallTest, AStartThatFindsOnlyThePreviousProgramPutsItBack) {
  // An update cut off between moving the program aside and putting the
  // new one in place; the artist starts what is left in the folder.
  copyProgram(TRACKWELL_EXE, staged());
  // Together with the copy above this rebuilds the cut-off state by hand: the staged file and the
  // previous program are there, and the installed name is free.
  fs::rename(installed(), appFolder() / "trackwell.previous");
  product_ = std::make_unique<Program>(staged(), std::vector<std::string>{}, environment(), root() / "product");
  ASSERT_TRUE(product_->waitForBanner(10s)) << product_->standardError();
  // The list has no trackwell.previous, so the old program is back under its own name without a
  // second copy left behind.
  EXPECT_EQ(folderNames(appFolder()), (std::vector<std::string>{kProgram, kStaged}));
  EXPECT_TRUE(readBytes(installed()) == installedBytes_);
}

// The finish-update mode run directly, as the staged updater.
class FinishUpdateTest : public UpdateInstallTest {
 protected:
  // The inherited set-up has to run first, because it empties the app folder in which the release
  // is then staged.
  void SetUp() override {
    UpdateInstallTest::SetUp();
    // The release as the download left it.
    copyProgram(root() / "release.bin", staged());
    // Hashed from the staged file itself, so it is the digest the updater accepts until a test
    // changes that file.
    stagedDigest_ = sha256Hex(readBytes(staged()));
  }

  // exitStatus is empty when the process did not end in time. Refusals too end with status 0, so
  // tests have to read errors to tell them from success.
  struct Outcome {
    std::optional<int> exitStatus;
    std::string errors;
  };

  // Puts the mode switch before the given arguments and waits up to 150 seconds for the process,
  // which leaves room for the 50 attempts of the retry test.
  Outcome finish(const fs::path& program, const std::vector<std::string>& arguments,
                 std::map<std::string, std::string> extra = {}) {
    std::vector<std::string> all = {"--finish-update"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    Program run(program, all, environment(std::move(extra)), root() / "finish");
    // Values in braces are evaluated in order, so the error text is read after the wait and not
    // while the process is still starting.
    Outcome outcome{run.waitForExit(150s), run.standardError()};
    return outcome;
  }

  std::string stagedDigest_;
};

TEST_F(FinishUpdateTest, EveryRefusalNamesItsCauseAndChangesNoFile) {
  fs::create_directories(root() / "elsewhere");
  copyProgram(staged(), root() / "elsewhere" / kStaged);
  copyProgram(staged(), appFolder() / "trackwell-copy.update");
  std::string upper = stagedDigest_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string target = installed().string();
  const std::string folderText = appFolder().string();
  std::string otherCase = folderText;
  otherCase.back() = static_cast<char>(std::toupper(static_cast<unsigned char>(otherCase.back())));
  // The app folder's path ends in "app", so this makes a second real folder "apP"; the refusal
  // then comes from the differing path and not from a folder that does not exist.
  fs::create_directories(otherCase);
  struct Case {
    std::string name;
    fs::path program;
    std::vector<std::string> arguments;
    std::string expected;
  };
  // The cases about the target, the digest and the updater's place each spoil one thing and leave
  // the rest valid, so the message can be tied to that cause. A digest of 64 times "A" has the
  // right length and only hex digits, so it gets as far as the comparison.
  const std::vector<Case> cases = {
      {"no arguments", staged(), {}, "Unsupported updater invocation"},
      {"one argument", staged(), {target}, "Unsupported updater invocation"},
      {"three arguments", staged(), {target, stagedDigest_, "more"}, "Unsupported updater invocation"},
      {"target of another name", staged(), {folderText + "/trackwell (2)", stagedDigest_}, "Invalid update target"},
      {"target name in other case", staged(), {folderText + "/Trackwell", stagedDigest_}, "Invalid update target"},
      {"digest of 63 characters", staged(), {target, stagedDigest_.substr(1)}, "Invalid update target"},
      {"digest of 65 characters", staged(), {target, stagedDigest_ + "0"}, "Invalid update target"},
      {"updater in another folder", root() / "elsewhere" / kStaged, {target, stagedDigest_},
       "Update must be inside the app folder"},
      {"updater of another name", appFolder() / "trackwell-copy.update", {target, stagedDigest_},
       "Update must be inside the app folder"},
      {"folder in another letter case", staged(), {otherCase + "/trackwell", stagedDigest_},
       "Update must be inside the app folder"},
      {"another digest", staged(), {target, sha256Hex("something else")}, "Staged update checksum mismatch"},
      {"another digest in upper case", staged(), {target, std::string(64, 'A')}, "Staged update checksum mismatch"},
  };
  const auto namesBefore = folderNames(appFolder());
  for (const auto& c : cases) {
    // With DISPLAY set the updater also reports by dialog, and the recorded zenity calls show what
    // it said.
    Outcome outcome = finish(c.program, c.arguments, {{"DISPLAY", ":0"}});
    EXPECT_EQ(outcome.exitStatus, 0) << c.name;
    EXPECT_NE(outcome.errors.find("Update error: " + c.expected + "\n"), std::string::npos)
        << c.name << ": " << outcome.errors;
    const auto dialogs = recordedCalls(root(), "zenity");
    ASSERT_FALSE(dialogs.empty()) << c.name;
    // Calls add up over the cases, so the latest one is looked at, and its last argument is the
    // text.
    EXPECT_EQ(dialogs.back().back(), "Trackwell update could not finish: " + c.expected) << c.name;
    EXPECT_EQ(folderNames(appFolder()), namesBefore) << c.name;
    EXPECT_EQ(readBytes(installed()), installedBytes_) << c.name;
  }

  // One byte of the staged updater changed after its digest was taken.
  std::string changed = readBytes(staged());
  // One bit in the middle changes, so the size stays the same and just the checksum can tell.
  changed[changed.size() / 2] ^= 0x01;
  writeBytes(staged(), changed);
  Outcome tampered = finish(staged(), {target, stagedDigest_});
  EXPECT_NE(tampered.errors.find("Update error: Staged update checksum mismatch\n"), std::string::npos)
      << tampered.errors;
  EXPECT_EQ(readBytes(installed()), installedBytes_);
  // The updater mode never reaches the server, the state file or its folder.
  EXPECT_FALSE(fs::exists(home_->stateFile().parent_path()));
  EXPECT_FALSE(portAcceptsConnections(kPort));
}

TEST_F(FinishUpdateTest, AProgramThatKeepsRunningEndsTheRetryWindowWithTheOldProgramInPlace) {
  // The installed program is held by a process that outlasts all 50 attempts,
  // however slow they are (it is ended with the test).
  copyProgram("/bin/sleep", installed());
  installedBytes_ = readBytes(installed());
  // Sleeps for 600 seconds, well past the 150 that finish waits.
  Program holder(installed(), {"600"}, programEnvironment(root(), {}), root() / "holder");
  ASSERT_TRUE(holder.started());
  // The new process runs this file only once its exec is done, so the test waits up to about a
  // second for it to show in /proc.
  for (int i = 0; i < 100 && processesRunning(installed()).empty(); ++i) std::this_thread::sleep_for(10ms);

  const auto began = std::chrono::steady_clock::now();
  Outcome outcome = finish(staged(), {installed().string(), stagedDigest_});
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_NE(outcome.errors.find(
                "Update error: Could not replace the running app; close all Trackwell windows and retry\n"),
            std::string::npos)
      << outcome.errors;
  // 50 attempts, each writing and reading back the whole copy, then
  // pausing 300 ms.
  EXPECT_GE(took, 15s);
  // The lower bound above is 50 times 300 ms; this one is the limit in finish, which a run that
  // never ended would reach.
  EXPECT_LT(took, 150s);
  EXPECT_EQ(folderNames(appFolder()), (std::vector<std::string>{kProgram, kStaged}));
  EXPECT_EQ(readBytes(installed()), installedBytes_);
  EXPECT_FALSE(processesRunning(installed()).empty());
}

TEST_F(FinishUpdateTest, OnlyTheExactFirstArgumentSelectsTheFinishUpdateMode) {
  // A capital letter, an attached value, a longer word and the right word in second place: each is
  // close to the switch but not equal to it.
  const std::vector<std::vector<std::string>> normalStarts = {
      {"--Finish-update", installed().string(), stagedDigest_},
      {"--finish-update=1"},
      {"--finish-updatex", installed().string(), stagedDigest_},
      {"start", "--finish-update", installed().string(), stagedDigest_},
  };
  for (const auto& arguments : normalStarts) {
    Program program(staged(), arguments, environment(), root() / "dispatch");
    EXPECT_TRUE(program.waitForBanner(10s)) << arguments[0] << ": " << program.standardError();
    EXPECT_EQ(readBytes(installed()), installedBytes_) << arguments[0];
  }
}

TEST_F(FinishUpdateTest, ACopyThatCannotBeWrittenEndsAtOnceWithTheSystemsReason) {
  // A folder holds the name under which the updater writes its copy, so opening that name fails.
  fs::create_directories(appFolder() / "trackwell.installing");
  // Timed because retries would show: 50 attempts with pauses of 300 ms take at least 15 seconds,
  // far more than the 5 allowed below.
  const auto began = std::chrono::steady_clock::now();
  Outcome outcome = finish(staged(), {installed().string(), stagedDigest_});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_NE(outcome.errors.find("Update error: open " + installed().string() + ".installing: Is a directory\n"),
            std::string::npos)
      << outcome.errors;
  // No further attempt, no pause.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_EQ(readBytes(installed()), installedBytes_);
  EXPECT_FALSE(fs::exists(appFolder() / "trackwell.previous"));
}

TEST_F(FinishUpdateTest, AnUpperCaseDigestInstallsAndStartsTheProgramWithoutArguments) {
  std::string upper = stagedDigest_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An older backup holds the name and has to give way to the program that this update replaces.
  writeBytes(appFolder() / "trackwell.previous", "the update before");
  Outcome outcome = finish(staged(), {installed().string(), upper});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.errors, "");
  ASSERT_TRUE(waitForPort(kPort, 15s));
  const auto restarted = processesRunning(installed());
  ASSERT_EQ(restarted.size(), 1u);
  EXPECT_EQ(readBytes("/proc/" + std::to_string(restarted[0]) + "/cmdline"), installed().string() + '\0');
  EXPECT_EQ(folderNames(appFolder()), (std::vector<std::string>{kProgram, "trackwell.previous", kStaged}));
  EXPECT_EQ(readBytes(appFolder() / "trackwell.previous"), installedBytes_);
  EXPECT_TRUE(readBytes(installed()) == *release_);
  EXPECT_TRUE(readBytes(staged()) == *release_);
}


// Holds a port as another program would: bound and listening, answering
// nothing.
class ForeignListener {
 public:
  // Reports failure through listening() alone. Nothing calls accept, but the kernel still
  // completes connections up to the backlog, so a client can connect and then gets no answer.
  explicit ForeignListener(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // As servers do: the closed connections of the case before must not
    // keep the port.
    int reuse = 1;
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Each step runs only if the one before it worked, and bind has to come before listen so that
    // the socket listens on the requested port.
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 16) == 0;
  }
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;
  ~ForeignListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool listening() const { return listening_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

TEST_F(FinishUpdateTest, ANewProgramThatDoesNotAnswerIsReplacedByThePreviousAndTheNextStartSaysWhy) {
  // The same text is expected in three places: the error output, the failure file and the status
  // answer.
  const std::string reason =
      "the new version did not answer within 10 seconds of its start, so the previous version was put back";
  {
    // Another program takes the port once the old one is gone: the new
    // version cannot serve.
    const std::string held = portHeldMessage(kPort);
    ASSERT_TRUE(held.empty()) << held;
    // Lives until the end of the block, because startProduct afterwards fails while the port is
    // held.
    ForeignListener other(kPort);
    ASSERT_TRUE(other.listening());
    Outcome outcome = finish(staged(), {installed().string(), stagedDigest_});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_NE(outcome.errors.find("Update error: " + reason + "\n"), std::string::npos) << outcome.errors;
    EXPECT_EQ(folderNames(appFolder()), (std::vector<std::string>{kProgram, kStaged}));
    EXPECT_TRUE(readBytes(installed()) == installedBytes_) << "the previous program is back in place";
    EXPECT_EQ(readBytes(home_->stateFile().parent_path() / "last-update-failure.txt"), reason);
    // The program put back was started; it too found the port taken.
    for (int i = 0; i < 100 && !processesRunning(installed()).empty(); ++i) std::this_thread::sleep_for(100ms);
    // The loop above gives it about 10 seconds to end by itself; what is left is ended here, so
    // that it cannot get in the way of the start below.
    endProcesses(processesRunning(installed()));
  }
  // The next start's page is told, once.
  startProduct();
  // startProduct has already asked for the status once to get the token, so the reason must still
  // be given in this second answer.
  EXPECT_EQ(bodyJson(get("/api/status")).at("update_failure"), reason);
  // The file is gone once its text has been taken over, so a later start finds nothing to report
  // from it.
  EXPECT_FALSE(fs::exists(home_->stateFile().parent_path() / "last-update-failure.txt"));
}

TEST_F(FinishUpdateTest, AnUpdaterThatFindsTheOfferWithdrawnChangesNothing) {
  // Stands in for a program that gave up waiting, as after the 15 seconds in the hand-off test.
  writeBytes(appFolder() / "trackwell.handoff.withdrawn", "");
  // The recordings lie in the home that the suite shares, so earlier tests may have added some and
  // only the difference counts.
  const std::size_t dialogsBefore = recordedCalls(root(), "zenity").size();
  Outcome outcome = finish(staged(), {installed().string(), stagedDigest_}, {{"DISPLAY", ":0"}});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_NE(outcome.errors.find("Update error: The running program stopped waiting for this update and keeps running\n"),
            std::string::npos)
      << outcome.errors;
  // The program that withdrew said why in its own page: no dialog.
  EXPECT_EQ(recordedCalls(root(), "zenity").size(), dialogsBefore);
  // The marker is gone as well, so it cannot stop a later update.
  EXPECT_EQ(folderNames(appFolder()), (std::vector<std::string>{kProgram, kStaged}));
  EXPECT_EQ(readBytes(installed()), installedBytes_);
}

}  // namespace
}  // namespace tw::testing
