// The real executable on the real port under hostile local clients: memory
// stays bounded while a connection sends a request part that never ends or
// a crowd sends bodies it was refused, the page is served beside them, and
// a page on another site cannot make the browser call the online service
// through the local API.

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The executable under test on the real port, in a private home.
class AttackTest : public ::testing::Test {
 protected:
  void start(const std::map<std::string, std::string>& environment = {}) {
    installRecordingPrograms(home_.root());
    const std::string held = portHeldMessage(kPort);
    ASSERT_TRUE(held.empty()) << held;
    instance_ = std::make_unique<RunningInstance>(home_.root(), environment);
    ASSERT_TRUE(instance_->waitForBanner(10s)) << instance_->standardError();
  }
  // The header line of a session of the artist's own window.
  std::string sessionHeader() { return "Cookie: " + openSession(home_.root()) + "\r\n"; }
  pid_t pid() const { return instance_->pid(); }

  TempHome home_;
  std::unique_ptr<RunningInstance> instance_;
};

// Before the bounds, one such connection took the process from about
// 12 MiB to about 1 GiB within 10 seconds.
TEST_F(AttackTest, EndlessRequestPartsKeepResidentSizeBoundedAndItReturnsAfterwards) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(exchange("GET / HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n").status, 200u);
  std::this_thread::sleep_for(200ms);
  const long idle = residentKiB(pid());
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
      peak = std::max(peak, residentKiB(pid()));
      std::this_thread::sleep_for(50ms);
    }
    for (auto& attacker : attackers) attacker.join();
    if (kResidentSizeIsTheServers) {
      EXPECT_LT(peak, idle + 64 * 1024) << "idle " << idle << " KiB";
    }

    // Back near the idle figure once the attack stops.
    long after = residentKiB(pid());
    for (int i = 0; kResidentSizeIsTheServers && i < 40 && after > idle + 8 * 1024; ++i) {
      std::this_thread::sleep_for(100ms);
      after = residentKiB(pid());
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

// Waits up to `limit` for the resident size to come within `margin` KiB of
// `idle`; the last figure read.
long settledResidentKiB(pid_t pid, long idle, long margin, std::chrono::milliseconds limit) {
  long now = residentKiB(pid);
  const auto until = Clock::now() + limit;
  while (now > idle + margin && Clock::now() < until) {
    std::this_thread::sleep_for(100ms);
    now = residentKiB(pid);
  }
  return now;
}

// 256 local clients that announce a 4 MiB workspace each, with no session,
// and send it, again and again for two seconds: each is refused on its
// headers, so the process holds none of it, and the page is served while
// they send.
TEST_F(AttackTest, RefusedBodiesAreNeverHeldAndThePageIsServedBesideThem) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(exchange("GET / HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n").status, 200u);
  std::this_thread::sleep_for(200ms);
  const long idle = residentKiB(pid());

  const std::string head = "POST /api/state HTTP/1.1\r\nHost: " + kHost +
                           "\r\nContent-Type: application/json\r\nContent-Length: 4194304\r\n\r\n";
  const std::string piece(65536, ' ');
  // A window rather than one body each: on a loaded machine the clients
  // could all be done before the first page request leaves.
  const auto end = Clock::now() + 2s;
  std::vector<std::thread> clients;
  for (int i = 0; i < 256; ++i) {
    clients.emplace_back([&] {
      while (Clock::now() < end) {
        RawConnection connection(kPort);
        for (std::size_t sent = 0;
             sent < 4194304 && Clock::now() < end && connection.send(sent == 0 ? head + piece : piece);
             sent += piece.size()) {
        }
      }
    });
  }
  long peak = 0;
  std::string pageAnswers;
  int pagesServed = 0;
  do {
    peak = std::max(peak, residentKiB(pid()));
    const unsigned status = exchange("GET / HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n").status;
    pageAnswers += std::to_string(status) + " ";
    if (status == 200) ++pagesServed;
  } while (Clock::now() < end);
  for (auto& client : clients) client.join();
  EXPECT_GT(pagesServed, 0) << "page answers: " << pageAnswers;
  const long after = settledResidentKiB(pid(), idle, 8 * 1024, 5s);
  if (kResidentSizeIsTheServers) {
    EXPECT_LT(peak, 64 * 1024) << "idle " << idle << " KiB";
    EXPECT_LT(after, idle + 8 * 1024) << "idle " << idle << " KiB, peak " << peak << " KiB";
  }
  ::testing::Test::RecordProperty("KiB idle/peak/after",
                                  std::to_string(idle) + "/" + std::to_string(peak) + "/" + std::to_string(after));
}

// Connections that were refused and are only draining what their clients
// still send give their places up to a page load at the cap.
TEST_F(AttackTest, ThePageIsServedBesideTwoHundredSixtyDrainingConnections) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string session = sessionHeader();

  std::vector<std::unique_ptr<RawConnection>> draining;
  for (int i = 0; i < 260; ++i) {
    draining.push_back(std::make_unique<RawConnection>(kPort));
    draining.back()->send("POST /api/state HTTP/1.1\r\nHost: " + kHost + "\r\nContent-Length: 4194304\r\n\r\n" +
                          std::string(16384, ' '));
  }
  std::this_thread::sleep_for(300ms);
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const auto start = Clock::now();
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n").status, 200u);
    EXPECT_EQ(exchange("GET /api/status HTTP/1.1\r\nHost: " + kHost + "\r\n" + session + "\r\n").status,
              200u);
    EXPECT_LT(Clock::now() - start, 1s);
  }
}

// The memory that large saves used goes back to the system once they stop.
TEST_F(AttackTest, LargeSavesGiveTheirMemoryBack) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string session = sessionHeader();
  const std::string csrf =
      json::parse(exchange("GET /api/status HTTP/1.1\r\nHost: " + kHost + "\r\n" + session + "\r\n").body)
          .at("csrf")
          .get<std::string>();
  std::this_thread::sleep_for(200ms);
  const long idle = residentKiB(pid());

  for (int rev = 0; rev < 8; ++rev) {
    const std::string state = "{\"songs\":[],\"playlists\":[],\"entries\":[],\"pad\":\"" +
                              std::string(4'000'000, static_cast<char>('a' + rev)) + "\"}";
    const std::string body = "{\"state\":" + state + ",\"rev\":" + std::to_string(rev) + "}";
    RawResponse saved = exchange("POST /api/state HTTP/1.1\r\nHost: " + kHost + "\r\n" + session +
                                 "X-Trackwell-CSRF: " + csrf + "\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\n\r\n" + body);
    ASSERT_EQ(saved.status, 200u) << saved.body;
    ASSERT_EQ(exchange("GET /api/state HTTP/1.1\r\nHost: " + kHost + "\r\n" + session + "\r\n").status, 200u);
  }
  const long busy = residentKiB(pid());
  const long after = settledResidentKiB(pid(), idle, 16 * 1024, 5s);
  if (kResidentSizeIsTheServers) {
    EXPECT_LT(after, idle + 16 * 1024) << "idle " << idle << " KiB, busy " << busy << " KiB";
  }
  ::testing::Test::RecordProperty("KiB idle/busy/after",
                                  std::to_string(idle) + "/" + std::to_string(busy) + "/" + std::to_string(after));
}

// `count` sockets that connect and send nothing; each one the server closes
// is opened again at once, for as long as the object lives.
class ReconnectingCrowd {
 public:
  explicit ReconnectingCrowd(std::size_t count) {
    thread_ = std::thread([this, count] { run(count); });
  }
  ~ReconnectingCrowd() {
    stop_ = true;
    thread_.join();
  }
  std::size_t reopened() const { return reopened_; }

 private:
  static int connectOne() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void run(std::size_t count) {
    std::vector<pollfd> sockets(count);
    for (auto& socket : sockets) socket = {connectOne(), POLLIN, 0};
    while (!stop_) {
      ::poll(sockets.data(), sockets.size(), 20);
      for (auto& socket : sockets) {
        char byte;
        const bool gone = socket.fd < 0 || (socket.revents & (POLLHUP | POLLERR)) != 0 ||
                          ((socket.revents & POLLIN) != 0 && ::recv(socket.fd, &byte, 1, MSG_DONTWAIT) <= 0);
        if (!gone) continue;
        if (socket.fd >= 0) ::close(socket.fd);
        socket.fd = connectOne();
        socket.revents = 0;
        ++reopened_;
      }
    }
    for (auto& socket : sockets) {
      if (socket.fd >= 0) ::close(socket.fd);
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> reopened_{0};
  std::thread thread_;
};

// The CSRF token of the running program, read with the session's header.
std::string csrfOf(const std::string& session) {
  return json::parse(exchange("GET /api/status HTTP/1.1\r\nHost: " + kHost + "\r\n" + session + "\r\n").body)
      .at("csrf")
      .get<std::string>();
}

// A save of a workspace of `padBytes` bytes and more against revision `rev`.
std::string saveRequest(const std::string& session, const std::string& csrf, int rev, std::size_t padBytes) {
  const std::string state = "{\"songs\":[],\"playlists\":[],\"entries\":[],\"pad\":\"" +
                            std::string(padBytes, static_cast<char>('a' + rev % 26)) + "\"}";
  const std::string body = "{\"state\":" + state + ",\"rev\":" + std::to_string(rev) + "}";
  return "POST /api/state HTTP/1.1\r\nHost: " + kHost + "\r\n" + session + "X-Trackwell-CSRF: " + csrf +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Any local user can fill the connection table with sockets reopened as
// fast as they are closed; a save whose body is arriving keeps its place
// all the same, and every one is answered and stored.
TEST_F(AttackTest, TwentyMegabyteSavesBesideAThousandReconnectingSocketsAreAllAnswered) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string session = sessionHeader();
  const std::string csrf = csrfOf(session);
  std::string answers;
  {
    ReconnectingCrowd crowd(1000);
    std::this_thread::sleep_for(500ms);
    for (int rev = 0; rev < 10; ++rev) {
      RawResponse saved = exchange(saveRequest(session, csrf, rev, 20'000'000));
      answers += std::to_string(saved.status) + " ";
      EXPECT_EQ(saved.status, 200u) << "save " << rev << ": " << saved.body;
      // A lost reply leaves the revision raised: the next save must start
      // from what is stored, not from what was meant.
      if (saved.status != 200) break;
    }
    EXPECT_GT(crowd.reopened(), 256u) << "the crowd never filled the table";
  }
  RawResponse stored = exchange("GET /api/state HTTP/1.1\r\nHost: " + kHost + "\r\n" + session + "\r\n");
  ASSERT_EQ(stored.status, 200u);
  EXPECT_EQ(json::parse(stored.body).at("rev"), 10) << answers;
}

// Bodies are held as their bytes arrive, and all that are arriving
// together within a budget: 60 connections of the artist's own session
// that each announce a 40 MiB save and send 400 bytes of it take no more
// than a few MiB, and the page and the API serve on beside them.
TEST_F(AttackTest, SixtySlowFortyMebibyteBodiesKeepResidentSizeUnder200MB) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string session = sessionHeader();
  const std::string csrf = csrfOf(session);
  std::this_thread::sleep_for(200ms);
  const long idle = residentKiB(pid());
  const std::string head = "POST /api/state HTTP/1.1\r\nHost: " + kHost + "\r\n" + session +
                           "X-Trackwell-CSRF: " + csrf + "\r\nContent-Length: 41943040\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 60; ++i) {
    slow.push_back(std::make_unique<RawConnection>(kPort));
    ASSERT_TRUE(slow.back()->send(head + std::string(400, ' ')));
  }
  long peak = 0;
  const auto end = Clock::now() + 3s;
  while (Clock::now() < end) {
    peak = std::max(peak, residentKiB(pid()));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(exchange("GET / HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n").status, 200u);
  EXPECT_EQ(exchange("GET /api/state HTTP/1.1\r\nHost: " + kHost + "\r\n" + session + "\r\n").status, 200u);
  // Those that found no room are told so; none is cut off without a reply.
  const RawResponse refused = slow.back()->read(false, 10s);
  EXPECT_EQ(refused.status, 503u) << refused.body;
  if (kResidentSizeIsTheServers) {
    EXPECT_LT(peak, 200 * 1024) << "idle " << idle << " KiB";
  }
  ::testing::Test::RecordProperty("KiB idle/peak", std::to_string(idle) + "/" + std::to_string(peak));
}

// With an account connected, a GET of the inbox or the search makes the
// product call the online service with the artist's token: a page on any
// site could trigger that with an image tag, so the browser's marks of
// another site are refused before anything is called.
TEST_F(AttackTest, CrossSiteGetsAreRefusedAndNeverReachTheOnlineService) {
  auto started = test::FakeService::start();
  ASSERT_TRUE(started.ok()) << started.error().message();
  test::FakeService& service = **started;
  ASSERT_NO_FATAL_FAILURE(start(service.environment()));

  const std::string session = sessionHeader();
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
