// The real executable on the real port under hostile local clients: memory
// stays bounded while a connection sends a request part that never ends or
// a crowd sends bodies it was refused, the page is served beside them, and
// a page on another site cannot make the browser call the online service
// through the local API.

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/process/running_instance.h"
#include "tests/support/fake_service.h"
#include "tests/support/host_fixtures.h"

namespace tw::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr unsigned short kPort = 18765;
const std::string kHost = "127.0.0.1:18765";

RawResponse exchange(const std::string& raw) {
  RawConnection connection(kPort);
  connection.send(raw);
  return connection.read(false, 30s);
}

// The resident size of a process in KiB, from /proc.
long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Under AddressSanitizer freed memory waits in its quarantine and the
// resident size is the sanitizer's, not the server's: such a build still
// runs the attacks, but only an ordinary build can hold the bounds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeIsTheServers = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentSizeIsTheServers = false;
#else
constexpr bool kResidentSizeIsTheServers = true;
#endif
#else
constexpr bool kResidentSizeIsTheServers = true;
#endif

// Before the bounds, one such connection took the process from about
// 12 MiB to about 1 GiB within 10 seconds.
TEST(AttackTest, EndlessRequestPartsKeepResidentSizeBoundedAndItReturnsAfterwards) {
  TempHome home;
  installRecordingPrograms(home.root());
  const std::string held = portHeldMessage(kPort);
  ASSERT_TRUE(held.empty()) << held;
  RunningInstance instance(home.root());
  ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
  ASSERT_EQ(exchange("GET / HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n").status, 200u);
  std::this_thread::sleep_for(200ms);
  const long idle = residentKiB(instance.pid());
  ASSERT_GT(idle, 0);

  const struct {
    const char* name;
    std::string start;
    std::string repeated;
  } kinds[] = {
      {"endless chunk extension", "1;ext=", std::string(4096, 'a')},
      {"endless trailer field", "0\r\nX-Trailer: ", std::string(4096, 'a')},
      {"endless trailer fields", "0\r\n", "X-Trailer: aaaaaaaaaaaaaaaa\r\n"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::string piece;
    while (piece.size() < 65536) piece += kind.repeated;
    const std::string head = "GET / HTTP/1.1\r\nHost: " + kHost +
                             "\r\nTransfer-Encoding: chunked\r\n\r\n" + kind.start;
    // Four connections, each starting over when cut off, for two seconds.
    const auto end = Clock::now() + 2s;
    std::vector<std::thread> attackers;
    for (int i = 0; i < 4; ++i) {
      attackers.emplace_back([&] {
        while (Clock::now() < end) {
          RawConnection connection(kPort);
          if (!connection.send(head)) continue;
          while (Clock::now() < end && connection.send(piece)) {
          }
        }
      });
    }
    long peak = 0;
    while (Clock::now() < end) {
      peak = std::max(peak, residentKiB(instance.pid()));
      std::this_thread::sleep_for(50ms);
    }
    for (auto& attacker : attackers) attacker.join();
    if (kResidentSizeIsTheServers) {
      EXPECT_LT(peak, idle + 64 * 1024) << "idle " << idle << " KiB";
    }

    // Back near the idle figure once the attack stops.
    long after = residentKiB(instance.pid());
    for (int i = 0; kResidentSizeIsTheServers && i < 40 && after > idle + 8 * 1024; ++i) {
      std::this_thread::sleep_for(100ms);
      after = residentKiB(instance.pid());
    }
    if (kResidentSizeIsTheServers) {
      EXPECT_LT(after, idle + 8 * 1024) << "idle " << idle << " KiB, peak " << peak << " KiB";
    }
    ::testing::Test::RecordProperty(std::string(kind.name) + " KiB idle/peak/after",
                                    std::to_string(idle) + "/" + std::to_string(peak) + "/" +
                                        std::to_string(after));
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n").status, 200u);
  }
}

// With an account connected, a GET of the inbox or the search makes the
// product call the online service with the artist's token: a page on any
// site could trigger that with an image tag, so the browser's marks of
// another site are refused before anything is called.
TEST(AttackTest, CrossSiteGetsAreRefusedAndNeverReachTheOnlineService) {
  TempHome home;
  installRecordingPrograms(home.root());
  auto started = test::FakeService::start();
  ASSERT_TRUE(started.ok()) << started.error().message();
  test::FakeService& service = **started;
  const std::string held = portHeldMessage(kPort);
  ASSERT_TRUE(held.empty()) << held;
  RunningInstance instance(home.root(), service.environment());
  ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();

  const std::string session = "Cookie: " + openSession(home.root()) + "\r\n";
  const std::string csrf =
      json::parse(exchange("GET /api/status HTTP/1.1\r\nHost: " + kHost + "\r\n" + session + "\r\n").body)
          .at("csrf")
          .get<std::string>();
  ASSERT_TRUE(service.addInvites({"invite-code-0001"}).ok());
  const std::string body =
      json{{"endpoint", service.info().serviceUrl}, {"invite", "invite-code-0001"}}.dump();
  RawResponse registered =
      exchange("POST /api/register HTTP/1.1\r\nHost: " + kHost + "\r\n" + session + "X-Trackwell-CSRF: " + csrf +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  ASSERT_EQ(registered.status, 200u) << registered.body;
  ASSERT_TRUE(service.forgetRequests().ok());

  const std::string targets[] = {"/api/events", "/api/scout?q=lofi"};
  const std::string marks[] = {
      "Origin: http://evil.example\r\n",
      "Origin: null\r\n",
      "Sec-Fetch-Site: cross-site\r\n",
      "Sec-Fetch-Site: same-site\r\n",
      "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Dest: image\r\n",
  };
  for (const auto& target : targets) {
    for (const auto& mark : marks) {
      SCOPED_TRACE(target + " " + mark);
      // The artist's own session does not make another site's request one
      // of the page's.
      RawResponse refused =
          exchange("GET " + target + " HTTP/1.1\r\nHost: " + kHost + "\r\n" + session + mark + "\r\n");
      EXPECT_EQ(refused.status, 403u);
      EXPECT_EQ(refused.body, "{\"error\":\"Invalid origin\"}\n");
    }
  }
  auto calls = service.requests();
  ASSERT_TRUE(calls.ok());
  EXPECT_TRUE(calls->empty()) << calls->dump();

  // The page's own GETs are served as before.
  RawResponse own = exchange("GET /api/events HTTP/1.1\r\nHost: " + kHost + "\r\n" + session +
                             "Sec-Fetch-Site: same-origin\r\n\r\n");
  EXPECT_EQ(own.status, 200u) << own.body;
  RawResponse plain = exchange("GET /api/events HTTP/1.1\r\nHost: " + kHost + "\r\n" + session + "\r\n");
  EXPECT_EQ(plain.status, 200u) << plain.body;
  auto events = service.requestsFor("/v1/events");
  ASSERT_TRUE(events.ok());
  EXPECT_EQ(events->size(), 2u);
}

}  // namespace
}  // namespace tw::testing
