// Opening the page: Microsoft Edge in app mode, from the first of the three
// roots (ProgramFiles(x86), ProgramFiles, LOCALAPPDATA) whose copy starts.
// The copies here are the argument echo, which logs which copy ran and with
// what. (The shell fallback is not run here: under Wine it would reach the
// browser of the machine the tests run on.)

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/windows/wide_text.h"
#include "windows_fixtures.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

enum class Edge { none, starts, broken };
enum class Root { set, unset, empty };

struct RootSetup {
  const wchar_t* variable;
  Root root;
  Edge edge;
};

fs::path edgeUnder(const fs::path& root) { return root / "Microsoft" / "Edge" / "Application" / "msedge.exe"; }

TEST(WindowsLaunch, EdgeFromTheFirstRootWhoseCopyStarts) {
  const struct {
    const char* what;
    RootSetup roots[3];
    int expected;  // index of the root whose Edge runs
  } cases[] = {
      {"all three have Edge",
       {{L"ProgramFiles(x86)", Root::set, Edge::starts}, {L"ProgramFiles", Root::set, Edge::starts},
        {L"LOCALAPPDATA", Root::set, Edge::starts}},
       0},
      {"ProgramFiles(x86) unset",
       {{L"ProgramFiles(x86)", Root::unset, Edge::starts}, {L"ProgramFiles", Root::set, Edge::starts},
        {L"LOCALAPPDATA", Root::set, Edge::starts}},
       1},
      {"ProgramFiles(x86) empty, no Edge under ProgramFiles",
       {{L"ProgramFiles(x86)", Root::empty, Edge::starts}, {L"ProgramFiles", Root::set, Edge::none},
        {L"LOCALAPPDATA", Root::set, Edge::starts}},
       2},
      {"the first copy does not start",
       {{L"ProgramFiles(x86)", Root::set, Edge::broken}, {L"ProgramFiles", Root::set, Edge::starts},
        {L"LOCALAPPDATA", Root::set, Edge::starts}},
       1},
      {"only the per-user copy starts",
       {{L"ProgramFiles(x86)", Root::set, Edge::broken}, {L"ProgramFiles", Root::set, Edge::broken},
        {L"LOCALAPPDATA", Root::set, Edge::starts}},
       2},
  };
  for (const auto& c : cases) {
    test::TempFolder root;
    test::EnvironmentScope environment;
    const fs::path log = root.path() / "launches.log";
    environment.set(L"TRACKWELL_ECHO_LOG", log.wstring());
    fs::path expected;
    for (int i = 0; i < 3; ++i) {
      const RootSetup& setup = c.roots[i];
      const fs::path folder = root.path() / ("root " + std::to_string(i));
      if (setup.root == Root::set) environment.set(setup.variable, folder.wstring());
      if (setup.root == Root::empty) environment.set(setup.variable, L"");
      if (setup.root == Root::unset) environment.unset(setup.variable);
      if (setup.edge == Edge::none) continue;
      fs::create_directories(edgeUnder(folder).parent_path());
      if (setup.edge == Edge::starts) {
        fs::copy_file(test::argumentEcho(), edgeUnder(folder));
      } else {
        test::writeFile(edgeUnder(folder), "not a program");
      }
      if (i == c.expected) expected = edgeUnder(folder);
    }

    launch("http://127.0.0.1:18765/");
    const auto line = test::waitForFile(log);
    ASSERT_TRUE(line.has_value()) << c.what << ": no Edge was started";
    EXPECT_EQ(*line, detail::utf8Path(expected) + "\t--app=http://127.0.0.1:18765/\t--no-first-run\n") << c.what;
  }
}

}  // namespace
}  // namespace tw::platform
