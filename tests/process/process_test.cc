// The real executable on the real port: start, single instance, quit, start
// failures and crash safety of the state file.

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/backup/backup_file.h"
#include "host/store/state_store.h"
#include "tests/support/host_fixtures.h"
#include "tests/process/running_instance.h"

namespace tw::testing {
namespace {

using namespace std::chrono_literals;

constexpr unsigned short kPort = 18765;
const std::string kHost = "127.0.0.1:18765";
const std::string kBanner = "Trackwell secure desktop is running at http://127.0.0.1:18765\n";


RawResponse exchange(const std::string& raw) {
  RawConnection connection(kPort);
  connection.send(raw);
  return connection.read();
}

RawResponse getWith(const std::string& session, const std::string& path) {
  return exchange("GET " + path + " HTTP/1.1\r\nHost: " + kHost + "\r\nCookie: " + session + "\r\n\r\n");
}

std::string csrfToken(const std::string& session) {
  return nlohmann::json::parse(getWith(session, "/api/status").body).at("csrf").get<std::string>();
}

RawResponse postJson(const std::string& session, const std::string& path, const std::string& token,
                     const std::string& body) {
  return exchange("POST " + path + " HTTP/1.1\r\nHost: " + kHost + "\r\nCookie: " + session +
                  "\r\nX-Trackwell-CSRF: " + token + "\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\n\r\n" + body);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The launch address in the page a browser was pointed at.
std::string forwardedAddress(const std::filesystem::path& page) {
  std::smatch match;
  const std::string text = readFile(page);
  std::regex address("url=(http://127\\.0\\.0\\.1:18765/launch/[0-9a-f]{64})\"");
  return std::regex_search(text, match, address) ? match[1].str() : "";
}

// The launch address of the latest window, once `windows` windows have been
// opened in all: a start opens its own a moment after its banner, later
// still on a busy machine.
std::string openedWindowAddress(const std::filesystem::path& root, const std::filesystem::path& page,
                                std::size_t windows) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (recordedCalls(root, "chromium").size() < windows && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  return forwardedAddress(page);
}

// GET of the launch address: the session cookie it sets, if any.
std::string redeem(const std::string& address) {
  const std::string path = address.substr(std::string("http://127.0.0.1:18765").size());
  RawResponse reply = exchange("GET " + path + " HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n");
  EXPECT_EQ(reply.status, 303u);
  EXPECT_EQ(reply.header("Location"), "/");
  return cookieOf(reply);
}

// A plain HTTP server on the port: it answers every request with 200 and an
// empty JSON object, as any local web server might.
class PlainServer {
 public:
  explicit PlainServer(unsigned short port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 16) == 0;
    thread_ = std::thread([this] {
      for (;;) {
        int client = accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        ++requests_;
        char buffer[4096];
        (void)!read(client, buffer, sizeof buffer);
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                                  "Connection: close\r\n\r\n{}";
        (void)!write(client, reply.data(), reply.size());
        close(client);
      }
    });
  }
  ~PlainServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  bool listening() const { return listening_; }
  int requests() const { return requests_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// Log lines carry the local date and time before the text.
void expectLogLine(const std::string& errors, const std::string& text) {
  std::regex line("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} (.*)\n$");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(errors, match, line)) << errors;
  EXPECT_EQ(match[1].str(), text);
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string held = portHeldMessage(kPort);
    ASSERT_TRUE(held.empty()) << held;
    home_ = std::make_unique<TempHome>();
    installRecordingPrograms(home_->root());
  }
  std::filesystem::path root() const { return home_->root(); }
  std::unique_ptr<TempHome> home_;
};

// The browser is opened at a private page that forwards it to a one-time
// launch address; only that address admits, once.
TEST_F(ProcessTest, StartsServesAndOpensTheBrowserAtAPrivateLaunchAddress) {
  RunningInstance instance(root());
  ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
  EXPECT_EQ(instance.standardOutput(), kBanner);
  EXPECT_TRUE(portAcceptsConnections(kPort));
  std::this_thread::sleep_for(1500ms);
  auto calls = recordedCalls(root(), "chromium");
  ASSERT_EQ(calls.size(), 1u);
  const auto folder = home_->stateFile().parent_path();
  // Every account can read a command line: it names only the private page.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"--app=file://" + (folder / "open-window.html").string(),
                                                "--no-first-run"}));
  EXPECT_EQ(instance.standardError(), "");
  for (const char* name : {"open-window.html", "launch-secret"}) {
    struct stat info {};
    ASSERT_EQ(stat((folder / name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }

  RawResponse locked = exchange("GET /api/status HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n");
  EXPECT_EQ(locked.status, 401u);
  EXPECT_EQ(locked.body,
            "{\"error\":\"This window is not signed in to Trackwell. Start Trackwell again to open your "
            "workspace.\"}\n");
  const std::string address = forwardedAddress(folder / "open-window.html");
  ASSERT_FALSE(address.empty()) << readFile(folder / "open-window.html");
  const std::string session = redeem(address);
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(getWith(session, "/api/status").status, 200u);
  // Used once: the same address admits nobody else.
  EXPECT_EQ(redeem(address), "");
}

TEST_F(ProcessTest, SecondStartOpensAnAdmittedWindowOfTheFirstAndEndsQuietly) {
  RunningInstance first(root());
  ASSERT_TRUE(first.waitForBanner(10s));
  const auto page = home_->stateFile().parent_path() / "open-window.html";
  const std::string firstAddress = openedWindowAddress(root(), page, 1);
  ASSERT_FALSE(firstAddress.empty());

  RunningInstance second(root(), {{"DISPLAY", ":99"}});
  EXPECT_EQ(second.waitForExit(10s), std::optional<int>(0));
  EXPECT_EQ(second.standardError(), "");
  EXPECT_EQ(second.standardOutput(), "");
  // The window it opened is let in to the first instance, which still serves.
  const std::string secondAddress = openedWindowAddress(root(), page, 2);
  EXPECT_EQ(recordedCalls(root(), "chromium").size(), 2u);
  EXPECT_TRUE(recordedCalls(root(), "zenity").empty());
  EXPECT_NE(secondAddress, firstAddress);
  const std::string session = redeem(secondAddress);
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(getWith(session, "/api/state").status, 200u);
}

// Whatever else holds the port is never shown to the artist as Trackwell:
// with no secret written yet, or with the secret an earlier run left.
TEST_F(ProcessTest, PortHeldByAnotherProgramShowsTheDialogAndOpensNothing) {
  PlainServer impostor(kPort);
  ASSERT_TRUE(impostor.listening());
  const struct {
    const char* name;
    const char* secret;  // nullptr: no file
    const char* logged;
  } cases[] = {
      {"no secret", nullptr, "no launch secret was written"},
      {"an earlier run's secret", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
       "did not prove it is this user's Trackwell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home_ = std::make_unique<TempHome>();
    installRecordingPrograms(root());
    if (c.secret != nullptr) {
      std::filesystem::create_directories(home_->stateFile().parent_path());
      std::ofstream(home_->stateFile().parent_path() / "launch-secret") << c.secret;
    }
    RunningInstance start(root(), {{"DISPLAY", ":99"}});
    EXPECT_EQ(start.waitForExit(15s), std::optional<int>(0));
    EXPECT_TRUE(recordedCalls(root(), "chromium").empty());
    EXPECT_TRUE(recordedCalls(root(), "xdg-open").empty());
    auto dialogs = recordedCalls(root(), "zenity");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].back(), "Port 18765 is used by another program. Close it and start Trackwell again.");
    EXPECT_NE(start.standardError().find(c.logged), std::string::npos) << start.standardError();
  }
  EXPECT_GE(impostor.requests(), 1);
}

// Another account on the machine reaches the port like anyone, but none of
// what admits: not the secret, not the page with the code, not the session.
TEST_F(ProcessTest, AnotherUserCanNeitherReadNorWriteTheWorkspace) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  RunningInstance instance(root());
  ASSERT_TRUE(instance.waitForBanner(10s));
  const auto folder = home_->stateFile().parent_path();
  const std::string session = redeem(openedWindowAddress(root(), folder / "open-window.html", 1));
  ASSERT_FALSE(session.empty());
  const std::string token = csrfToken(session);
  ASSERT_EQ(postJson(session, "/api/state", token, R"({"state":{"songs":[],"playlists":[],"entries":[],"mark":"mine"},"rev":0})")
                .status,
            200u);
  const std::string stored = getWith(session, "/api/state").body;

  // The other user's attempts, each a bit of the exit status when it fails
  // as it must.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(100);
    int refused = 0;
    for (const char* name : {"launch-secret", "open-window.html", "secure-state.bin"}) {
      if (open((folder / name).c_str(), O_RDONLY) < 0) refused += 1;
    }
    const std::string guessed = "Cookie: trackwell_session=" + std::string(64, '0') + "\r\n";
    if (exchange("GET /api/status HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n").status == 401) refused += 1;
    if (exchange("GET /api/state HTTP/1.1\r\nHost: " + kHost + "\r\n" + guessed + "\r\n").status == 401) {
      refused += 1;
    }
    const std::string body = R"({"state":{"songs":[],"playlists":[],"entries":[]},"rev":1})";
    if (exchange("POST /api/state HTTP/1.1\r\nHost: " + kHost + "\r\n" + guessed + "X-Trackwell-CSRF: " + token +
                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
            .status == 401) {
      refused += 1;
    }
    if (exchange("POST /api/quit HTTP/1.1\r\nHost: " + kHost + "\r\nX-Trackwell-CSRF: " + token +
                 "\r\nContent-Length: 0\r\n\r\n")
            .status == 401) {
      refused += 1;
    }
    _exit(refused);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(getWith(session, "/api/state").body, stored);
  EXPECT_TRUE(portAcceptsConnections(kPort));
}

TEST_F(ProcessTest, QuitRepliesThenTheProcessEndsWithStatusZero) {
  RunningInstance instance(root());
  ASSERT_TRUE(instance.waitForBanner(10s));
  const std::string session = openSession(root());
  RawResponse reply = postJson(session, "/api/quit", csrfToken(session), "");
  EXPECT_EQ(reply.body, "{\"ok\":true}\n");
  auto after_reply = std::chrono::steady_clock::now();
  EXPECT_EQ(instance.waitForExit(5s), std::optional<int>(0));
  EXPECT_GE(std::chrono::steady_clock::now() - after_reply, 250ms);
  EXPECT_FALSE(portAcceptsConnections(kPort));
}

// A state file that cannot be opened (cut to nothing, or its key gone
// with a reinstalled system) no longer stops the start: it is moved aside
// untouched, the page opens, and the API says what happened.
TEST_F(ProcessTest, UnreadableStateFileIsMovedAsideAndTheStartRecovers) {
  const std::filesystem::path folder = home_->stateFile().parent_path();
  const auto movedAside = [&] {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().starts_with("secure-state.unreadable-")) found.push_back(entry.path());
    }
    return found;
  };
  const auto expectRecovery = [&](const std::string& reasonPrefix, const std::string& bytes) {
    RunningInstance instance(root(), {{"DISPLAY", ":99"}});
    ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
    const std::string session = openSession(root());
    const auto backups = nlohmann::json::parse(getWith(session, "/api/backups").body);
    ASSERT_TRUE(backups.at("recovery").is_object()) << backups.dump();
    const std::string reason = backups.at("recovery").at("reason").get<std::string>();
    EXPECT_EQ(reason.rfind(reasonPrefix, 0), 0u) << reason;
    const std::filesystem::path moved = backups.at("recovery").at("moved_to").get<std::string>();
    EXPECT_EQ(readFile(moved), bytes);
    EXPECT_EQ(nlohmann::json::parse(getWith(session, "/api/state").body).at("rev"), 0);
    EXPECT_TRUE(recordedCalls(root(), "zenity").empty());
    instance.kill(SIGTERM);
    ASSERT_TRUE(instance.waitForExit(10s).has_value());
    expectLogLine(instance.standardError(),
                  "Saved data could not be opened and was moved to " + moved.string() + ": " + reason);
  };

  std::filesystem::create_directories(folder);
  std::ofstream(home_->stateFile(), std::ios::binary) << "";
  expectRecovery("encrypted saved data cannot be read: empty data", "");
  ASSERT_EQ(movedAside().size(), 1u);

  // A workspace saved, then its key lost.
  {
    RunningInstance instance(root());
    ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
    const std::string session = openSession(root());
    const std::string token = csrfToken(session);
    ASSERT_EQ(postJson(session, "/api/state", token,
                       R"({"state":{"songs":[],"playlists":[],"entries":[]},"rev":0})").status, 200u);
  }
  const std::string saved = readFile(home_->stateFile());
  ASSERT_FALSE(saved.empty());
  std::filesystem::remove(root() / "home" / ".local" / "share" / "trackwell" / "state.key");
  expectRecovery("encrypted saved data cannot be read: the key file ", saved);
  EXPECT_EQ(movedAside().size(), 2u);
}

// A save stream killed at random moments: every time, the file opens as one
// complete record whose state belongs to its revision.
TEST_F(ProcessTest, KilledDuringSavesTheFileIsAlwaysOneCompleteRecord) {
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> kill_after_ms(20, 400);
  const std::string padding(256 * 1024, 'p');
  std::int64_t acknowledged = 0;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunningInstance instance(root());
    ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
    const std::string session = openSession(root());
    const std::string token = csrfToken(session);
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> last_ok{acknowledged};
    std::thread saver([&] {
      std::int64_t rev = last_ok.load();
      while (!stop.load()) {
        std::string state = "{\"songs\":[],\"playlists\":[],\"entries\":[],\"mark\":" +
                            std::to_string(rev + 1) + ",\"pad\":\"" + padding + "\"}";
        RawResponse reply = postJson(session, "/api/state", token,
                                     "{\"state\":" + state + ",\"rev\":" + std::to_string(rev) + "}");
        if (reply.status != 200) break;
        last_ok.store(++rev);
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms(random)));
    instance.kill(SIGKILL);
    stop.store(true);
    saver.join();

    auto record = loadStateFile(home_->stateFile(), platform::systemFileOps());
    if (!std::filesystem::exists(home_->stateFile())) {
      ASSERT_EQ(last_ok.load(), 0);
      continue;
    }
    ASSERT_TRUE(record.ok()) << record.error().message();
    // Acknowledged saves are on disk; at most the one in flight went further.
    EXPECT_GE(record->rev, last_ok.load());
    EXPECT_LE(record->rev, last_ok.load() + 1);
    EXPECT_NE(record->state.find("\"mark\":" + std::to_string(record->rev) + ","), std::string::npos);
    acknowledged = record->rev;
  }
  // The kills really landed among saves, not before the first one.
  EXPECT_GT(acknowledged, 25);
}

// Backups made by the running program, in the folder the artist chose.
class BackupProcessTest : public ProcessTest {
 protected:
  static constexpr const char* kPassphrase = "backups by themselves";

  std::vector<std::filesystem::path> backupFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    if (!std::filesystem::is_directory(folder)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".twbackup") found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // Polls with a generous deadline; asserts no speed.
  template <class Condition>
  bool eventually(Condition condition) {
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      if (condition()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return condition();
  }

  RawResponse setUp(const std::string& session, const std::string& token, const std::filesystem::path& folder) {
    return postJson(session, "/api/backup-settings", token,
                    nlohmann::json{{"passphrase", kPassphrase}, {"folder", folder.string()}}.dump());
  }

  // A program in root() that stores `state`, sets backups up in the usual
  // folder and makes one; gives the backup's name once it has stopped.
  std::string storeAndBackUp(const std::string& state) {
    RunningInstance instance(root());
    EXPECT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
    const std::string session = openSession(root());
    const std::string token = csrfToken(session);
    EXPECT_EQ(postJson(session, "/api/state", token, "{\"state\":" + state + ",\"rev\":0}").status, 200u);
    EXPECT_EQ(postJson(session, "/api/backup-settings", token, nlohmann::json{{"passphrase", kPassphrase}}.dump()).status,
              200u);
    RawResponse made = postJson(session, "/api/backup-now", token, "{}");
    EXPECT_EQ(made.status, 200u) << made.body;
    return made.status == 200u ? nlohmann::json::parse(made.body).at("backup").at("name").get<std::string>() : "";
  }
};

TEST_F(BackupProcessTest, AChangeIsFollowedByABackupInTheFolderAtMostHourly) {
  const std::filesystem::path folder = root() / "home" / "Documents" / "Trackwell Backups";
  RunningInstance instance(root());
  ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
  const std::string session = openSession(root());
  const std::string token = csrfToken(session);
  // The usual folder, when none is named.
  RawResponse done = postJson(session, "/api/backup-settings", token, nlohmann::json{{"passphrase", kPassphrase}}.dump());
  ASSERT_EQ(done.status, 200u) << done.body;
  EXPECT_EQ(nlohmann::json::parse(done.body).at("folder"), folder.string());
  // No workspace yet: nothing to back up.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(backupFiles(folder).empty());

  const std::string state = R"({"songs":[{"id":"s","title":"Núñez"}],"playlists":[],"entries":[]})";
  ASSERT_EQ(postJson(session, "/api/state", token, "{\"state\":" + state + ",\"rev\":0}").status, 200u);
  ASSERT_TRUE(eventually([&] { return backupFiles(folder).size() == 1; }));
  auto opened = openBackupWithPassphrase(readFile(backupFiles(folder).front()), kPassphrase);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_EQ(opened->first.content.state, state);
  const auto status = nlohmann::json::parse(getWith(session, "/api/backups").body);
  EXPECT_EQ(status.at("count"), 1);
  EXPECT_NE(status.at("last_backup"), "");
  EXPECT_EQ(status.at("error"), "");

  // The next change within the hour waits for the hour.
  ASSERT_EQ(postJson(session, "/api/state", token, "{\"state\":" + state + ",\"rev\":1}").status, 200u);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(backupFiles(folder).size(), 1u);
}

// Killed at any moment of a backup: every earlier backup stays as it was,
// and a file cut off is never counted nor opened.
TEST_F(BackupProcessTest, KilledDuringBackupsEarlierOnesStayIntactAndNoPartialFileCounts) {
  const std::filesystem::path folder = root() / "backups";
  std::mt19937 random(20270104);
  std::uniform_int_distribution<int> kill_after_ms(5, 300);
  const std::string padding(6 * 1024 * 1024, 'b');
  const std::string state = "{\"songs\":[],\"playlists\":[],\"entries\":[],\"pad\":\"" + padding + "\"}";
  {
    RunningInstance instance(root());
    ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
    const std::string session = openSession(root());
    const std::string token = csrfToken(session);
    ASSERT_EQ(postJson(session, "/api/state", token, "{\"state\":" + state + ",\"rev\":0}").status, 200u);
    ASSERT_EQ(setUp(session, token, folder).status, 200u);
    ASSERT_TRUE(eventually([&] { return backupFiles(folder).size() == 1; }));
  }
  std::map<std::filesystem::path, std::string> earlier;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const auto& file : backupFiles(folder)) earlier.emplace(file, readFile(file));
    RunningInstance instance(root());
    ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
    const std::string session = openSession(root());
    const std::string token = csrfToken(session);
    std::atomic<bool> stop{false};
    std::thread backing([&] {
      while (!stop.load()) {
        if (postJson(session, "/api/backup-now", token, "{}").status != 200) break;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms(random)));
    instance.kill(SIGKILL);
    stop.store(true);
    backing.join();

    for (const auto& [file, bytes] : earlier) {
      ASSERT_TRUE(std::filesystem::exists(file)) << file;
      EXPECT_EQ(readFile(file), bytes) << file;
    }
    for (const auto& file : backupFiles(folder)) {
      EXPECT_TRUE(openBackupWithPassphrase(readFile(file), kPassphrase).ok()) << file;
    }
  }
  // The next start counts only whole backups, and clears what was cut off
  // once it writes again.
  RunningInstance instance(root());
  ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
  const std::string session = openSession(root());
  const auto status = nlohmann::json::parse(getWith(session, "/api/backups").body);
  EXPECT_EQ(status.at("count"), backupFiles(folder).size());
  ASSERT_EQ(postJson(session, "/api/backup-now", csrfToken(session), "{}").status, 200u);
  for (const auto& entry : std::filesystem::directory_iterator(folder)) EXPECT_NE(entry.path().extension(), ".tmp");
  // The kills landed among backups: more were made than the first.
  EXPECT_GT(backupFiles(folder).size(), 3u);
}

// A folder on a drive that is unplugged: reported, never made anew, and
// backups resume once it is back.
TEST_F(BackupProcessTest, TheFolderVanishesAndComesBack) {
  const std::filesystem::path stick = root() / "stick";
  const std::filesystem::path folder = stick / "Trackwell Backups";
  RunningInstance instance(root());
  ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
  const std::string session = openSession(root());
  const std::string token = csrfToken(session);
  ASSERT_EQ(setUp(session, token, folder).status, 200u);
  std::filesystem::rename(stick, root() / "unplugged");

  const std::string state = R"({"songs":[],"playlists":[],"entries":[]})";
  ASSERT_EQ(postJson(session, "/api/state", token, "{\"state\":" + state + ",\"rev\":0}").status, 200u);
  const std::string message = "The backup folder " + folder.string() + " cannot be found. Backups resume once it is back.";
  ASSERT_TRUE(eventually([&] {
    return nlohmann::json::parse(getWith(session, "/api/backups").body).at("error") == message;
  }));
  EXPECT_FALSE(std::filesystem::exists(stick));

  std::filesystem::rename(root() / "unplugged", stick);
  ASSERT_TRUE(eventually([&] {
    (void)getWith(session, "/api/backups");  // the page asking, as it does while shown
    return backupFiles(folder).size() == 1;
  }));
  ASSERT_TRUE(eventually([&] {
    return nlohmann::json::parse(getWith(session, "/api/backups").body).at("error") == "";
  }));
}

// Another PC: a data folder of its own with its own key opens the first
// one's backup file with the passphrase, and holds the workspace byte for
// byte.
TEST_F(BackupProcessTest, ABackupOpensOnAnotherPcWithItsPassphrase) {
  const std::string state = R"({"artist":"Дарья Núñez","songs":[{"id":"s","title":"x"}],"playlists":[],"entries":[]})";
  const std::string name = storeAndBackUp(state);
  ASSERT_FALSE(name.empty());
  const std::string file = readFile(root() / "home" / "Documents" / "Trackwell Backups" / name);

  TempHome other;
  installRecordingPrograms(other.root());
  RunningInstance instance(other.root());
  ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
  const std::string session = openSession(other.root());
  const std::string token = csrfToken(session);
  const auto open = [&](const std::string& passphrase) {
    const std::string body = nlohmann::json{{"passphrase", passphrase}}.dump() + "\n" + file;
    return exchange("POST /api/backup-open HTTP/1.1\r\nHost: " + kHost + "\r\nCookie: " + session +
                    "\r\nX-Trackwell-CSRF: " + token + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  EXPECT_EQ(open("another passphrase").status, 422u);
  RawResponse opened = open(kPassphrase);
  ASSERT_EQ(opened.status, 200u) << opened.body;
  // Byte for byte as the first PC stored it, read with this PC's own key.
  instance.kill(SIGTERM);
  ASSERT_TRUE(instance.waitForExit(10s).has_value());
  auto stored = loadStateFile(other.stateFile(), platform::systemFileOps());
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  // The first PC stored exactly the compact text it was sent, and so did
  // its backup.
  auto inFile = openBackupWithPassphrase(file, kPassphrase);
  ASSERT_TRUE(inFile.ok());
  EXPECT_EQ(inFile->first.content.state, state);
  EXPECT_EQ(stored->state, state);
}

// The recovery a lost key leaves: the backups in the usual folder are
// offered, and one of them, opened with its passphrase, brings the
// workspace back and sets backups up again.
TEST_F(BackupProcessTest, AfterTheKeyIsLostTheLatestBackupRestoresTheWorkspace) {
  const std::string state = R"({"songs":[{"id":"s","title":"kept"}],"playlists":[],"entries":[]})";
  ASSERT_FALSE(storeAndBackUp(state).empty());
  std::filesystem::remove(root() / "home" / ".local" / "share" / "trackwell" / "state.key");

  RunningInstance instance(root());
  ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
  const std::string session = openSession(root());
  const std::string token = csrfToken(session);
  const auto offered = nlohmann::json::parse(getWith(session, "/api/backups").body);
  ASSERT_TRUE(offered.at("recovery").is_object());
  EXPECT_EQ(offered.at("set_up"), false);
  ASSERT_FALSE(offered.at("backups").empty());
  const auto& latest = offered.at("backups").at(0);
  EXPECT_EQ(latest.at("opens"), "passphrase");

  RawResponse restored = postJson(session, "/api/backup-restore", token,
                                  nlohmann::json{{"name", latest.at("name")}, {"passphrase", kPassphrase}}.dump());
  ASSERT_EQ(restored.status, 200u) << restored.body;
  EXPECT_EQ(nlohmann::json::parse(getWith(session, "/api/state").body).at("state"), nlohmann::json::parse(state));
  const auto after = nlohmann::json::parse(getWith(session, "/api/backups").body);
  EXPECT_EQ(after.at("set_up"), true);
  EXPECT_EQ(after.at("backups").at(0).at("opens"), "yes");
}

}  // namespace
}  // namespace tw::testing

namespace tw::testing {
namespace {

// Fills the file system that holds `folder` until it takes no more bytes.
void fill(const std::filesystem::path& folder) {
  const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string chunk(65536, 'x');
  while (::write(fd, chunk.data(), chunk.size()) > 0) {
  }
  // The last pages too, a byte at a time.
  while (::write(fd, "x", 1) > 0) {
  }
  ::close(fd);
}

// A data folder on a disk that is full: the program starts all the same,
// serves the stored workspace in a window that is let in, says that saving
// is off and why, and saves again once space returns. The disk is a small
// tmpfs in a mount namespace of this test's own, gone with its process.
TEST_F(ProcessTest, StartsOnAFullDiskServesTheStoredWorkspaceAndSavesOnceSpaceReturns) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  const std::filesystem::path local = root() / "localappdata";
  std::filesystem::create_directories(local);
  ASSERT_EQ(::mount("tmpfs", local.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  const std::filesystem::path tmp = root() / "tmp";
  std::filesystem::create_directories(tmp);
  const std::map<std::string, std::string> environment = {{"TMPDIR", tmp.string()}};

  // A workspace stored while there was room.
  const std::string stored = "{\"songs\":[],\"playlists\":[],\"entries\":[],\"artist\":\"Full Disk\"}";
  {
    RunningInstance first(root(), environment);
    ASSERT_TRUE(first.waitForBanner(10s)) << first.standardError();
    const std::string session = openSession(root());
    ASSERT_FALSE(session.empty());
    ASSERT_EQ(postJson(session, "/api/state", csrfToken(session), "{\"rev\":0,\"state\":" + stored + "}").status,
              200u);
    // Its window opened before it goes, so the next start's is the second.
    ASSERT_FALSE(openedWindowAddress(root(), local / "Trackwell" / "open-window.html", 1).empty());
    first.kill(SIGKILL);
    first.waitForExit(5s);
  }
  std::filesystem::remove(local / "Trackwell" / "launch-secret");
  std::filesystem::remove(local / "Trackwell" / "open-window.html");
  ASSERT_NO_FATAL_FAILURE(fill(local));

  RunningInstance instance(root(), environment);
  ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
  EXPECT_NE(instance.standardError().find("Saving is off: "), std::string::npos) << instance.standardError();
  // The window is opened at a private page in the run folder, and let in.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (recordedCalls(root(), "chromium").size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  auto calls = recordedCalls(root(), "chromium");
  ASSERT_EQ(calls.size(), 2u) << instance.standardError();
  const std::string prefix = "--app=file://" + (tmp / "trackwell-0").string() + "/open-window-";
  ASSERT_EQ(calls[1][0].rfind(prefix, 0), 0u) << calls[1][0];
  const std::filesystem::path page = calls[1][0].substr(std::string("--app=file://").size());
  struct stat info {};
  ASSERT_EQ(::stat(page.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(page.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string session = redeem(forwardedAddress(page));
  ASSERT_FALSE(session.empty());

  EXPECT_EQ(exchange("GET / HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n").status, 200u);
  RawResponse state = getWith(session, "/api/state");
  ASSERT_EQ(state.status, 200u);
  EXPECT_EQ(state.body, "{\"rev\":1,\"state\":" + stored + "}\n");
  auto status = nlohmann::json::parse(getWith(session, "/api/status").body);
  const std::string problem = status.at("storage_problem").get<std::string>();
  EXPECT_EQ(problem.rfind("Saving is off: Trackwell cannot write to its data folder (", 0), 0u) << problem;
  EXPECT_NE(problem.find("No space left on device"), std::string::npos) << problem;
  const std::string token = status.at("csrf").get<std::string>();
  const std::string next = "{\"rev\":1,\"state\":{\"songs\":[],\"playlists\":[],\"entries\":[]}}";
  EXPECT_EQ(postJson(session, "/api/state", token, next).status, 500u);

  // A second start proves itself with the secret kept in the run folder.
  {
    RunningInstance second(root(), environment);
    EXPECT_EQ(second.waitForExit(10s), std::optional<int>(0));
    EXPECT_EQ(second.standardError(), "");
  }
  EXPECT_EQ(recordedCalls(root(), "chromium").size(), 3u);

  // Space returns: the status says so, and the save goes through.
  std::filesystem::remove(local / "filler");
  status = nlohmann::json::parse(getWith(session, "/api/status").body);
  EXPECT_EQ(status.at("storage_problem"), "");
  EXPECT_EQ(readFile(local / "Trackwell" / "launch-secret").size(), 64u);
  RawResponse saved = postJson(session, "/api/state", token, next);
  EXPECT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(saved.body, "{\"rev\":2}\n");
}

}  // namespace
}  // namespace tw::testing
