// The Windows command line is plain text processing, so its rules are
// checked here against a parser written the way the C runtime of the child
// splits the line (the rules of CommandLineToArgvW).

#include <gtest/gtest.h>

#include "platform/windows/command_line.h"

namespace tw::platform::detail {
namespace {

// The arguments after the program name, split as a Windows child does.
std::vector<std::string> splitLikeTheChild(std::string_view line) {
  std::size_t i = 0;
  // The program name: up to the closing quote, or up to a blank; no escapes.
  if (i < line.size() && line[i] == '"') {
    i = line.find('"', 1);
    // An unclosed quote makes the program name take the whole line; otherwise the index steps past
    // the closing quote, so that quote cannot open the first argument.
    i = i == std::string_view::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  std::vector<std::string> arguments;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Blanks are skipped before this check, so trailing ones add no empty argument.
    if (i == line.size()) return arguments;
    std::string argument;
    bool quoted = false;
    // A blank ends the argument only outside quotes; an unclosed quote runs to the end of the
    // line.
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        std::size_t count = 0;
        while (i < line.size() && line[i] == '\\') ++count, ++i;
        // A run of backslashes is special only before a quote: each pair gives one backslash, and
        // an odd one left over makes the quote literal. Three and a quote give \" in the argument;
        // two and a quote give one backslash, and the quote is left for the next pass to open or
        // close quoting.
        if (i < line.size() && line[i] == '"') {
          argument.append(count / 2, '\\');
          if (count % 2 == 1) {
            argument.push_back('"');
            ++i;
          }
        } else {
          argument.append(count, '\\');
        }
        continue;
      }
      if (line[i] == '"') {
        // Inside quotes a doubled quote is one literal quote and quoting stays on. A lone "" opens
        // and closes instead, which yields an empty argument.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      argument.push_back(line[i++]);
    }
    arguments.push_back(argument);
  }
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"--no-first-run", "--no-first-run"},
      {"--app=http://127.0.0.1:18765/", "--app=http://127.0.0.1:18765/"},
      {R"(C:\Users\a\Trackwell.exe)", R"(C:\Users\a\Trackwell.exe)"},
      {"two words", R"("two words")"},
      {"tab\there", "\"tab\there\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
      {R"(C:\a b\\c)", R"("C:\a b\\c")"},
  };
  for (const auto& [argument, expected] : cases) {
    EXPECT_EQ(quoteWindowsArgument(argument), expected) << argument;
  }
}

TEST(WindowsCommandLine, EveryArgumentArrivesUnchanged) {
  const std::vector<std::string> arguments = {
      "--finish-update",
      R"(C:\Users\Jo Smith\AppData\Local\Trackwell\Trackwell.exe)",
      "",
      "0123abcdef",
      R"(ends with backslash\)",
      R"(ends with two\\)",
      R"(\\server\share\x y)",
      R"(quote " inside)",
      R"(backslash then quote \" and \\" and \\\")",
      "\"",
      "\\",
      "new\nline",
      "ünïcödé ✓",
  };
  const std::string line = windowsCommandLine(
      R"(C:\Users\Jo Smith\AppData\Local\Trackwell\Trackwell.update.exe)", arguments);
  // The splitter drops the program name, so only the arguments are compared.
  EXPECT_EQ(splitLikeTheChild(line), arguments) << line;
}

TEST(WindowsCommandLine, LinesForEdgeAndTheShell) {
  EXPECT_EQ(windowsCommandLine(R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)",
                               {"--app=http://127.0.0.1:18765/", "--no-first-run"}),
            R"("C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe" )"
            "--app=http://127.0.0.1:18765/ --no-first-run");
  // The shell's start command takes a first quoted argument as the window title, so the empty one
  // has to appear as "" and not vanish.
  EXPECT_EQ(windowsCommandLine("cmd", {"/c", "start", "", "http://127.0.0.1:18765/"}),
            R"(cmd /c start "" http://127.0.0.1:18765/)");
}

}  // namespace
}  // namespace tw::platform::detail
