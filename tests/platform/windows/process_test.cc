// Starting programs the Windows way: the command line that CreateProcess
// receives must give the child back exactly the arguments that were meant,
// as Windows itself splits it (CommandLineToArgvW), and a detached start
// runs the program with its standard streams on NUL.

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/command_line.h"
#include "platform/windows/wide_text.h"
#include "windows_fixtures.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

const std::vector<std::vector<std::string>> kArgumentLists = {
    {"--finish-update", R"(C:\Users\Jo Smith\AppData\Local\Trackwell\Trackwell.exe)",
     "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
    {"--app=http://127.0.0.1:18765/", "--no-first-run"},
    {"/c", "start", "", "http://127.0.0.1:18765/"},
    {R"(ends with backslash\)", R"(ends with two\\)", R"(\\server\share\x y)"},
    {R"(quote " inside)", R"(backslash then quote \" and \\" and \\\")", "\"", "\\", "\"\""},
    {"tab\there", "two  blanks", " leading", "trailing "},
    {"ünïcödé ✓", "日本語 パス"},
    {},
};

// What Windows' own parser makes of a command line, after the program name.
std::vector<std::string> splitByWindows(const std::string& line) {
  int count = 0;
  wchar_t** parts = CommandLineToArgvW(detail::toWide(line).c_str(), &count);
  EXPECT_NE(parts, nullptr);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(detail::toUtf8(parts[i]));
  LocalFree(parts);
  return arguments;
}

TEST(WindowsCommandLine, WindowsSplitsItBackIntoTheSameArguments) {
  for (const char* program : {R"(C:\Users\Jo Smith\AppData\Local\Trackwell\Trackwell.update.exe)",
                              R"(C:\Trackwell\Trackwell.exe)", "cmd"}) {
    for (const auto& arguments : kArgumentLists) {
      const std::string line = detail::windowsCommandLine(program, arguments);
      EXPECT_EQ(splitByWindows(line), arguments) << line;
    }
  }
}

class WindowsStartDetached : public ::testing::Test {
 protected:
  // The echo's output file is its first argument; the rest are echoed.
  std::vector<std::string> startEcho(const fs::path& program, const std::vector<std::string>& arguments) {
    const fs::path output = root_.path() / ("echo-" + std::to_string(++runs_) + ".txt");
    std::vector<std::string> all = {detail::utf8Path(output)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    Status started = startDetached(program, all);
    EXPECT_TRUE(started.ok()) << started.error().message();
    if (!started.ok()) return {};
    auto text = test::waitForFile(output);
    EXPECT_TRUE(text.has_value()) << "the echo never wrote " << output;
    if (!text) return {};
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text->substr(start, end - start));
    }
    return lines;
  }

  test::TempFolder root_;
  int runs_ = 0;
};

TEST_F(WindowsStartDetached, EveryArgumentArrivesAndTheStreamsGoToNul) {
  // The program itself from a folder whose name has blanks.
  const fs::path folder = root_.path() / "Program Files (x86)" / "Trackwell ✓";
  fs::create_directories(folder);
  const fs::path program = folder / "Trackwell.update.exe";
  fs::copy_file(test::argumentEcho(), program);

  for (const auto& arguments : kArgumentLists) {
    if (std::find(arguments.begin(), arguments.end(), "\n") != arguments.end()) continue;
    const auto lines = startEcho(program, arguments);
    ASSERT_EQ(lines.size(), arguments.size() + 2);
    EXPECT_EQ(lines[0], std::to_string(arguments.size()));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 1), arguments);
    // The NUL device is a character device; no console, file or pipe of
    // this process is handed on.
    EXPECT_EQ(lines.back(), "streams char char char");
  }
}

TEST_F(WindowsStartDetached, AMissingProgramIsAnErrorWithTheSystemsText) {
  Status started = startDetached(root_.path() / "missing.exe", {"x"});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message().rfind("start ", 0), 0u) << started.error().message();
  EXPECT_EQ(started.error().message().find(": error "), std::string::npos) << started.error().message();

  Status bareName = startDetached("no-such-program-anywhere", {});
  ASSERT_FALSE(bareName.ok());
}

TEST(WindowsExecutable, PathHeaderAndNames) {
  auto path = executablePath();
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "windows_platform_test.exe");
  const std::string first = test::readFile(*path).substr(0, 2);
  EXPECT_TRUE(hasExecutableHeader(first));
  EXPECT_FALSE(hasExecutableHeader("\x7f" "ELF"));
  EXPECT_EQ(programFileName(), "Trackwell.exe");
  EXPECT_EQ(updateFileName(), "Trackwell.update.exe");
}

}  // namespace
}  // namespace tw::platform
