// The real executable on the real port: start, single instance, quit, start
// failures and crash safety of the state file.

#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

std::string csrfToken() {
  RawResponse status = exchange("GET /api/status HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n");
  return nlohmann::json::parse(status.body).at("csrf").get<std::string>();
}

RawResponse postJson(const std::string& path, const std::string& token, const std::string& body) {
  return exchange("POST " + path + " HTTP/1.1\r\nHost: " + kHost + "\r\nX-Trackwell-CSRF: " +
                  token + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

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

TEST_F(ProcessTest, StartsServesAndOpensTheBrowserAfterTheBanner) {
  RunningInstance instance(root());
  ASSERT_TRUE(instance.waitForBanner(10s)) << instance.standardError();
  EXPECT_EQ(instance.standardOutput(), kBanner);
  EXPECT_TRUE(portAcceptsConnections(kPort));
  std::this_thread::sleep_for(1500ms);
  auto calls = recordedCalls(root(), "chromium");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"--app=http://127.0.0.1:18765/", "--no-first-run"}));
  EXPECT_EQ(instance.standardError(), "");
}

TEST_F(ProcessTest, SecondStartPointsTheBrowserAtTheFirstAndEndsQuietly) {
  RunningInstance first(root());
  ASSERT_TRUE(first.waitForBanner(10s));
  std::this_thread::sleep_for(600ms);  // let the first instance's own launch happen

  RunningInstance second(root(), {{"DISPLAY", ":99"}});
  EXPECT_EQ(second.waitForExit(10s), std::optional<int>(0));
  expectLogLine(second.standardError(),
                "Trackwell cannot start: another instance may be running "
                "(listen tcp 127.0.0.1:18765: bind: Address already in use)");
  EXPECT_EQ(second.standardOutput(), "");
  EXPECT_EQ(recordedCalls(root(), "chromium").size(), 2u);
  EXPECT_TRUE(recordedCalls(root(), "zenity").empty());
  // The first instance still serves.
  EXPECT_EQ(exchange("GET /api/state HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n").status, 200u);
}

TEST_F(ProcessTest, QuitRepliesThenTheProcessEndsWithStatusZero) {
  RunningInstance instance(root());
  ASSERT_TRUE(instance.waitForBanner(10s));
  RawResponse reply = postJson("/api/quit", csrfToken(), "");
  EXPECT_EQ(reply.body, "{\"ok\":true}\n");
  auto after_reply = std::chrono::steady_clock::now();
  EXPECT_EQ(instance.waitForExit(5s), std::optional<int>(0));
  EXPECT_GE(std::chrono::steady_clock::now() - after_reply, 250ms);
  EXPECT_FALSE(portAcceptsConnections(kPort));
}

TEST_F(ProcessTest, UnreadableStateFileStopsTheStartAndIsLeftAlone) {
  std::filesystem::create_directories(home_->stateFile().parent_path());
  std::ofstream(home_->stateFile(), std::ios::binary) << "";
  RunningInstance instance(root(), {{"DISPLAY", ":99"}});
  EXPECT_EQ(instance.waitForExit(10s), std::optional<int>(0));
  expectLogLine(instance.standardError(), "encrypted saved data cannot be read: empty data");
  EXPECT_EQ(std::filesystem::file_size(home_->stateFile()), 0u);
  EXPECT_FALSE(portAcceptsConnections(kPort));
  auto dialogs = recordedCalls(root(), "zenity");
  ASSERT_EQ(dialogs.size(), 1u);
  std::string text;
  for (const auto& argument : dialogs[0]) text += argument + "\n";
  EXPECT_NE(text.find("Trackwell could not start"), std::string::npos);
  EXPECT_NE(text.find("encrypted saved data cannot be read: empty data"), std::string::npos);
  EXPECT_NE(text.find("Your saved data was NOT deleted."), std::string::npos);
  EXPECT_TRUE(recordedCalls(root(), "chromium").empty());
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
    const std::string token = csrfToken();
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> last_ok{acknowledged};
    std::thread saver([&] {
      std::int64_t rev = last_ok.load();
      while (!stop.load()) {
        std::string state = "{\"songs\":[],\"playlists\":[],\"entries\":[],\"mark\":" +
                            std::to_string(rev + 1) + ",\"pad\":\"" + padding + "\"}";
        RawResponse reply = postJson("/api/state", token,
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

}  // namespace
}  // namespace tw::testing
