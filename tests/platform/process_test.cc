/*
 * Starts small shell scripts through startDetached and has them report back through a named pipe,
 * since a detached child leaves no output or exit status to collect. The fixture builds a private
 * folder, environment and pipe for each test; a test then writes its script, starts it and reads
 * the pipe, in that order. Failed starts are checked by their error text, and the remaining tests
 * cover the program's own path, header check and file names.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "platform_fixtures.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

class StartDetachedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::isolateUser(environment_, root_.path());
    fifo_ = root_.path() / "report";
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
  }

  // Members are destroyed in reverse order, so the environment goes before the folder its values
  // point into.
  test::TempFolder root_;
  test::EnvironmentScope environment_;
  fs::path fifo_;
};

// Lines "key value" as the reporting script writes them.
std::vector<std::string> linesStartingWith(const std::string& text,
                                           const std::string& key) {
  std::vector<std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The search is anchored at position 0 and includes the space, so "stat" does not match a
    // "stream" line. "arg []" yields "[]", which keeps an empty argument visible.
    if (line.rfind(key + " ", 0) == 0) values.push_back(line.substr(key.size() + 1));
  }
  return values;
}

TEST_F(StartDetachedTest, RunsInItsOwnSessionWithQuietStreamsAndNoLeakedFiles) {
  // A descriptor this process forgot to mark close-on-exec.
  const int kLeakable = 57;
  int opened = ::open(root_.path().c_str(), O_RDONLY);
  ASSERT_GE(opened, 0);
  // dup2 leaves close-on-exec off on the new descriptor, so 57 would reach the child unless the
  // start itself closes it.
  ASSERT_EQ(::dup2(opened, kLeakable), kLeakable);
  ::close(opened);

  const fs::path script = root_.path() / "reporter";
  // Streams are read before the braces redirect output; inside them descriptor 1 would already be
  // the pipe. $streams is unquoted so that it splits into three words and printf repeats its line
  // for each.
  test::writeScript(script,
                    "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                    "stat=$(cat /proc/$$/stat)\n"
                    "if [ -e /proc/$$/fd/" + std::to_string(kLeakable) +
                        " ]; then leaked=yes; else leaked=no; fi\n"
                    "{\n"
                    "  printf 'pid %s\\n' \"$$\"\n"
                    "  printf 'stat %s\\n' \"$stat\"\n"
                    "  printf 'stream %s\\n' $streams\n"
                    "  printf 'leaked %s\\n' \"$leaked\"\n"
                    "  printf 'arg [%s]\\n' \"$@\"\n"
                    "} > '" + fifo_.string() + "'\n");

  // The call returns while the child still waits for a reader: nothing
  // waits for the child.
  Status started = startDetached(
      script, {"--finish-update", "/path with spaces/x", "", "quote\"d", "a\\b"});
  ::close(kLeakable);
  ASSERT_TRUE(started.ok()) << started.error().message();
  auto report = test::readPipeFromChild(fifo_);
  ASSERT_TRUE(report.has_value());

  EXPECT_EQ(linesStartingWith(*report, "arg"),
            (std::vector<std::string>{"[--finish-update]", "[/path with spaces/x]",
                                      "[]", "[quote\"d]", "[a\\b]"}));
  EXPECT_EQ(linesStartingWith(*report, "stream"),
            (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
  EXPECT_EQ(linesStartingWith(*report, "leaked"), std::vector<std::string>{"no"});

  // /proc/PID/stat: pid (comm) state ppid pgrp session ...
  const std::string pid = linesStartingWith(*report, "pid").at(0);
  const std::string stat = linesStartingWith(*report, "stat").at(0);
  // The name in parentheses may itself hold spaces or parentheses, so parsing begins two
  // characters after the last one. "12 (a b) S 1 12 12" gives state S, parent 1, group 12 and
  // session 12.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, parent, group, session;
  fields >> state >> parent >> group >> session;
  EXPECT_EQ(session, pid) << "not the leader of a new session";
  EXPECT_EQ(group, pid);

  // Once it has ended it must not stay behind as a zombie of this process.
  auto stillOurChild = [&] {
    // A zombie keeps its /proc entry and its parent, so the entry alone proves nothing. Empty text
    // or a different parent counts as gone.
    const std::string status = test::readFile(fs::path("/proc") / pid / "stat");
    if (status.empty()) return false;
    std::istringstream f(status.substr(status.rfind(')') + 2));
    std::string state, ppid;
    f >> state >> ppid;
    return ppid == std::to_string(::getpid());
  };
  bool gone = false;
  // The child may still be exiting when its report arrives, hence polling: 2000 tries of 10 ms
  // allow about 20 seconds.
  for (int i = 0; i < 2000 && !gone; ++i) {
    gone = !stillOurChild();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the ended child was never reaped";
}

TEST_F(StartDetachedTest, ANameWithoutSlashIsLookedUpOnPath) {
  const fs::path bin = root_.path() / "bin";
  fs::create_directories(bin);
  test::writeScript(bin / "helper",
                    "printf 'arg [%s]\\n' \"$@\" > '" + fifo_.string() + "'\n");
  // Set after the script exists and before the start, because the lookup has to see this folder.
  environment_.set("PATH", bin.string());

  ASSERT_TRUE(startDetached("helper", {"one"}).ok());
  auto report = test::readPipeFromChild(fifo_);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(*report, "arg [one]\n");
}

TEST_F(StartDetachedTest, AProgramThatCannotStartIsAnError) {
  const fs::path notExecutable = root_.path() / "garbage";
  test::writeFile(notExecutable, "neither ELF nor script");
  // With the execute bit set, the failure comes from the file's content and not from a permission.
  // The expected text also rules out falling back to a shell, as execvp does for such files.
  fs::permissions(notExecutable, fs::perms::owner_all);
  const fs::path bin = root_.path() / "bin";
  fs::create_directories(bin);
  // PATH names just this empty folder, so the last case cannot find a program by chance.
  environment_.set("PATH", bin.string());

  const struct {
    fs::path program;
    std::string expected;
  } cases[] = {
      {root_.path() / "absent", "start " + (root_.path() / "absent").string() +
                                    ": No such file or directory"},
      {notExecutable, "start " + notExecutable.string() + ": Exec format error"},
      // A path with a slash is never looked up on PATH.
      {"bin/absent", "start bin/absent: No such file or directory"},
      {"absent-everywhere", "start absent-everywhere: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.string());
    Status started = startDetached(c.program, {});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message(), c.expected);
  }
}

TEST(Executable, PathIsThisProgramAndHasAnExecutableHeader) {
  auto path = executablePath();
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "platform_test");
  EXPECT_TRUE(hasExecutableHeader(test::readFile(*path).substr(0, 64)));
}

TEST(Executable, HeaderCheckWantsElfMagic) {
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  EXPECT_TRUE(hasExecutableHeader(std::string_view("\x7f" "ELF", 4)));
  EXPECT_TRUE(hasExecutableHeader(std::string_view("\x7f" "ELF\x02\x01\x01", 7)));
  EXPECT_FALSE(hasExecutableHeader(std::string_view("\x7f" "EL", 3)));
  EXPECT_FALSE(hasExecutableHeader("MZ\x90"));
  EXPECT_FALSE(hasExecutableHeader("#!/bin/sh\n"));
  EXPECT_FALSE(hasExecutableHeader(""));
}

TEST(Executable, FileNames) {
  EXPECT_EQ(programFileName(), "trackwell");
  EXPECT_EQ(updateFileName(), "trackwell.update");
}

}  // namespace
}  // namespace tw::platform
