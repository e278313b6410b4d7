// launch() with stand-in browsers on a temporary PATH. Each stand-in writes
// its name and arguments into a named pipe, which the test reads.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform_fixtures.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUrl = "http://127.0.0.1:18765/";

// The two broken kinds lead to different results. A browser without the execute bit is passed over
// and the next one is tried, while one that is executable but fails to start sends launch()
// straight to xdg-open.
enum class StandIn { works, cannotStart, notExecutable };

// The pipe is how a test learns what launch() started, since the call itself hands nothing back to
// it. The folder on PATH starts out empty, and each test installs just the programs it wants
// found.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::isolateUser(environment_, root_.path());
    bin_ = root_.path() / "bin";
    fs::create_directories(bin_);
    fifo_ = root_.path() / "report";
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    // Only the stand-ins: the machine's own browsers must never start here.
    environment_.set("PATH", bin_.string());
  }

  void install(const std::string& name, StandIn kind = StandIn::works) {
    const fs::path path = bin_ / name;
    if (kind == StandIn::cannotStart) {
      test::writeFile(path, "not a program");
      fs::permissions(path, fs::perms::owner_all);
      return;
    }
    test::writeScript(path, "{ printf '%s\\n' \"${0##*/}\"; printf '[%s]\\n' \"$@\"; } > '" +
                                fifo_.string() + "'\n");
    // writeScript has just set the execute bits, so they are taken away afterwards.
    if (kind == StandIn::notExecutable) {
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
  }

  test::TempFolder root_;
  test::EnvironmentScope environment_;
  fs::path bin_;
  fs::path fifo_;
};

// The table fixes the order of preference: chromium, google-chrome, microsoft-edge, then xdg-open,
// which gets the bare address without the app mode flags.
TEST_F(LaunchTest, OpensTheFirstChromiumFamilyBrowserInAppMode) {
  const std::string appMode = std::string("[--app=") + kUrl + "]\n[--no-first-run]\n";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, StandIn>> installed;
    std::string expected;
  } cases[] = {
      {"all present",
       {{"chromium", StandIn::works}, {"google-chrome", StandIn::works},
        {"microsoft-edge", StandIn::works}, {"xdg-open", StandIn::works}},
       "chromium\n" + appMode},
      {"no chromium",
       {{"google-chrome", StandIn::works}, {"microsoft-edge", StandIn::works},
        {"xdg-open", StandIn::works}},
       "google-chrome\n" + appMode},
      {"only edge", {{"microsoft-edge", StandIn::works}, {"xdg-open", StandIn::works}},
       "microsoft-edge\n" + appMode},
      {"no browser", {{"xdg-open", StandIn::works}},
       std::string("xdg-open\n[") + kUrl + "]\n"},
      {"chromium fails to start",
       {{"chromium", StandIn::cannotStart}, {"google-chrome", StandIn::works},
        {"xdg-open", StandIn::works}},
       std::string("xdg-open\n[") + kUrl + "]\n"},
      {"chromium not executable",
       {{"chromium", StandIn::notExecutable}, {"google-chrome", StandIn::works},
        {"xdg-open", StandIn::works}},
       "google-chrome\n" + appMode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the programs of the previous row, which could otherwise be found first.
    for (const auto& entry : fs::directory_iterator(bin_)) fs::remove(entry.path());
    for (const auto& [name, kind] : c.installed) install(name, kind);

    launch(kUrl);
    auto report = test::readPipeFromChild(fifo_);
    ASSERT_TRUE(report.has_value()) << "nothing was started";
    EXPECT_EQ(*report, c.expected);
  }
}

TEST_F(LaunchTest, NothingToStartIsSilent) {
  // A browser that cannot start and no xdg-open: launch returns, having
  // started nothing and said nothing.
  install("chromium", StandIn::cannotStart);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  launch(kUrl);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Success here means waiting out the whole limit, so it is kept to one second.
  EXPECT_FALSE(test::readPipeFromChild(fifo_, std::chrono::seconds(1)).has_value());
}

}  // namespace
}  // namespace tw::platform
