// The page builder run as the build runs it: real piece files in a temporary
// folder, the real tool as a child process, and the page the build embedded.

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "page/embedded_page.h"

namespace {

namespace fs = std::filesystem;

// Reads the bytes untranslated, because hashes and exact comparisons depend on them. EXPECT rather
// than ASSERT, since a fatal assertion can't be used in a function that returns a value; an
// unreadable file is reported and the test goes on.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The ASSERT leaves only this function, so a caller continues
// after a failed write, with the test already marked failed.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out) << "cannot write " << path;
}

// The 32-byte digest becomes 44 Base64 characters. The length macro also counts the closing NUL,
// which lets the return build the string from a plain C string. The original variant, with "+",
// "/" and "=", is the form a policy's sha256 source takes.
std::string sha256Base64(const std::string& text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> encoded{};
  sodium_bin2base64(encoded.data(), encoded.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return encoded.data();
}

// The whole expected policy, compared as exact text: a directive added, dropped or reordered in
// the builder has to change here too.
std::string policyPinning(const std::string& hash) {
  return "default-src 'none'; script-src 'sha256-" + hash +
         "'; style-src 'unsafe-inline'; img-src data: https:; font-src data:; connect-src 'self'; "
         "base-uri 'none'; object-src 'none'; form-action 'none'; frame-src 'none';";
}

// Text between the attribute-less <script> tag and the next end tag: what
// the browser hashes when it checks the policy.
std::optional<std::string> mainScriptOf(const std::string& html) {
  const std::string open = "<script>";
  const auto start = html.find(open);
  // A second bare tag makes the answer ambiguous, so it counts as no main script. The seed's tag
  // carries attributes and never matches, since the searched text includes the closing ">".
  if (start == std::string::npos || html.find(open, start + 1) != std::string::npos) return std::nullopt;
  const auto end = html.find("</script>", start);
  if (end == std::string::npos) return std::nullopt;
  // For "<script>a\nb\n</script>" start is 0 and end is 12, so this takes 12 - 0 - 8 = 4
  // characters from position 8, both line ends included.
  return html.substr(start + open.size(), end - start - open.size());
}

// Ends with the opening quote of the content attribute, so the policy starts right after it.
constexpr std::string_view kPolicyMeta = "<meta http-equiv=\"Content-Security-Policy\" content=\"";

std::optional<std::string> policyOf(const std::string& html) {
  const auto start = html.find(kPolicyMeta);
  if (start == std::string::npos) return std::nullopt;
  const auto valueStart = start + kPolicyMeta.size();
  // The next double quote closes the attribute; the policy can hold single quotes, as in 'none',
  // without being cut short.
  const auto valueEnd = html.find('"', valueStart);
  if (valueEnd == std::string::npos) return std::nullopt;
  return html.substr(valueStart, valueEnd - valueStart);
}

TEST(BuiltPage, PolicyPinsExactlyTheMainScript) {
  // sodium_init gives 0 the first time, 1 when the library is already set up and a negative value
  // on failure, so both 0 and 1 are fine.
  ASSERT_GE(sodium_init(), 0);
  const std::string html = readFile(TW_BUILT_APP_HTML);
  const auto script = mainScriptOf(html);
  ASSERT_TRUE(script) << "the page needs exactly one attribute-less main script";
  EXPECT_EQ(policyOf(html), policyPinning(sha256Base64(*script)));

  // A meta policy binds only what the parser meets after it, so it must lead the head.
  const auto head = html.find("<head>\n");
  ASSERT_NE(head, std::string::npos);
  // 7 is the length of "<head>\n": the policy tag has to begin at the very next byte.
  EXPECT_EQ(html.compare(head + 7, kPolicyMeta.size(), kPolicyMeta), 0) << html.substr(head, 120);
}

TEST(BuiltPage, ExecutableEmbedsTheBuiltBytes) {
  const std::string html = readFile(TW_BUILT_APP_HTML);
  // Two empty pages would compare equal below, so an empty file has to fail first.
  ASSERT_FALSE(html.empty());
  // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not both pages in
  // full.
  EXPECT_TRUE(tw::page::appHtml() == html) << "embedded " << tw::page::appHtml().size() << " bytes, built "
                                           << html.size();
}

// The executable and the page must name one version: both read it from the
// build, never from a copy of their own.
TEST(BuiltPage, ShowsTheVersionTheExecutableWasBuiltAs) {
  const std::string html = readFile(TW_BUILT_APP_HTML);
  const std::string version = tw::kProductVersion;
  ASSERT_FALSE(version.empty());
  EXPECT_NE(html.find("<title>Trackwell \u2022 Live Scout + Secure Updates v" + version + "</title>"), std::string::npos);
  // The "<" after the version stops a longer one from matching: a page showing 0.2.10 does not
  // pass for 0.2.1.
  EXPECT_NE(html.find("LIVE SCOUT \u2022 v" + version + "<"), std::string::npos);
}

// exitStatus stays -1 when the command could not be started, which matches neither the 0 nor the 1
// the tests expect.
struct BuilderRun {
  int exitStatus = -1;
  std::string output;
};

// Inside single quotes the shell takes everything literally except the quote itself, which is
// written by closing, escaping and reopening: a'b becomes 'a'\''b'. An empty text becomes '', so
// it still arrives as an argument, as the empty version case needs.
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

BuilderRun runBuilder(const std::vector<std::string>& args) {
  std::string command = shellQuoted(TW_PAGE_BUILDER);
  for (const std::string& arg : args) command += " " + shellQuoted(arg);
  // popen captures standard output only, so error output is joined to it for the tests to find the
  // complaints.
  command += " 2>&1";
  BuilderRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) run.output.append(buffer.data(), n);
  // The output has been read to its end by now, so the child can't be stuck on a full pipe while
  // pclose waits for it.
  const int status = pclose(pipe);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A small valid set of pieces; each case spoils one of them.
class PageBuilderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "page-builder-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string, and pattern holds the real
    // folder name only after the call. A failure here keeps the test body from running.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    writeValidPieces();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Can be called again within a test: it undoes what an earlier case spoiled and removes the
  // output folder, so a later check for missing output can't see files of a previous build.
  void writeValidPieces() const {
    writeFile(piece("style"), "body { margin: 0; }\n");
    writeFile(piece("first markup"), "<main id=\"workspace\">\n");
    writeFile(piece("second markup"), "</main>\n");
    writeFile(piece("seed"), "[{\"id\": \"pl_1\"}]\n");
    writeFile(piece("script"), "a\nb\n");
    fs::remove_all(dir_ / "out");
  }

  // Maps the names used in the case tables to files. Any name not listed gets the script's path,
  // so a new kind of piece needs its own line.
  fs::path piece(const std::string& name) const {
    if (name == "style") return dir_ / "style.css";
    if (name == "first markup") return dir_ / "shell.html";
    if (name == "second markup") return dir_ / "section.html";
    if (name == "seed") return dir_ / "seed.json";
    return dir_ / "app.js";
  }
  fs::path html() const { return dir_ / "out" / "app.html"; }
  fs::path source() const { return dir_ / "out" / "embedded.cc"; }

  // The arguments the build passes, pieces in order.
  std::vector<std::string> arguments() const {
    // Tests edit this list by position: the version flag and its value are the first two entries,
    // and the two output options with their paths are the last four. Keep both ends in place when
    // adding an option.
    return {"--version", "0.2.1", "--style", piece("style"), "--markup", piece("first markup"), "--markup",
            piece("second markup"), "--seed", piece("seed"), "--script", piece("script"), "--html", html(), "--source", source()};
  }

  BuilderRun build() const { return build(arguments()); }
  BuilderRun build(const std::vector<std::string>& args) const {
    // Needed on each run because writeValidPieces removes this folder.
    fs::create_directories(dir_ / "out");
    return runBuilder(args);
  }

  fs::path dir_;
};

TEST_F(PageBuilderTest, EmbedsTheScriptAsItIsAndPinsItsHash) {
  const BuilderRun run = build();
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::string page = readFile(html());
  EXPECT_EQ(mainScriptOf(page), "a\nb\n");
  // SHA-256 of "a\nb\n" in Base64, worked out apart from the builder.
  EXPECT_EQ(policyOf(page), policyPinning("kRFp3arxRq/1OfWMJsSJrzuJLf8P4oPBwmTGWuWqWaI="));
  // The seed file ends with a newline, but the expected element closes directly after the "]".
  EXPECT_NE(page.find("<script type=\"application/json\" id=\"seed-data\">[{\"id\": \"pl_1\"}]</script>"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(source()));
}

TEST_F(PageBuilderTest, JoinsMarkupPiecesInOrderAndFillsInTheVersion) {
  writeFile(piece("first markup"), "<main>{{version}}\n");
  writeFile(piece("second markup"), "<p>v{{version}}/{{version}}</p></main>\n");
  std::vector<std::string> args = arguments();
  // Differs from the default 0.2.1, so the page can show it only by taking it from the argument.
  args[1] = "10.0.23";
  const BuilderRun run = build(args);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::string page = readFile(html());
  EXPECT_NE(page.find("<title>Trackwell \u2022 Live Scout + Secure Updates v10.0.23</title>\n"), std::string::npos);
  // The second piece follows the first with nothing added between them; the line ends are the
  // pieces' own. All three placeholders are filled, including the two in one line.
  EXPECT_NE(page.find("<body>\n<main>10.0.23\n<p>v10.0.23/10.0.23</p></main>\n<script type=\"application/json\""),
            std::string::npos)
      << page;
}

TEST_F(PageBuilderTest, RefusesAMissingOrUnsafeVersion) {
  struct Case {
    std::optional<std::string> version;  // nullopt: --version is not given
    std::string complaint;
  };
  const std::vector<Case> cases{
      {std::nullopt, "--version is missing"},
      {"", "--version is missing"},
      {"v0.2.1", "--version v0.2.1 is not numbers joined by dots"},
      {"0.2.", "--version 0.2. is not numbers joined by dots"},
      {"0..1", "--version 0..1 is not numbers joined by dots"},
      {"0.2.1<b>", "--version 0.2.1<b> is not numbers joined by dots"},
      {"0.2.1 ", "--version 0.2.1  is not numbers joined by dots"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = arguments();
    if (c.version) {
      args[1] = *c.version;
    } else {
      // Drops the flag together with its value; otherwise the value would be left as a stray
      // argument.
      args.erase(args.begin(), args.begin() + 2);
    }
    SCOPED_TRACE(c.version.value_or("(no --version)"));
    const BuilderRun run = build(args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.output.find("page_builder: " + c.complaint), std::string::npos) << run.output;
    // A refused build must not leave a page behind that a later build step could pick up.
    EXPECT_FALSE(fs::exists(html()));
  }
}

TEST_F(PageBuilderTest, RefusesPiecesThatWouldChangeHowThePageParses) {
  struct Case {
    std::string piece;
    std::optional<std::string> content;  // nullopt: the file is missing
    std::string complaint;
  };
  const std::vector<Case> cases{
      {"script", "const end = '</script>';\n", "contains \"</script\""},
      {"script", "const end = '</SCRIPT >';\n", "contains \"</script\""},
      {"script", "// </ScRiPt\n", "contains \"</script\""},
      {"script", "if (a <!--b) {}\n", "contains \"<!--\""},
      {"script", "a;\r\nb;\r\n", "contains a carriage return"},
      {"seed", "[\"</Script>\"]", "contains \"</script\""},
      {"seed", "[\"<!--\"]", "contains \"<!--\""},
      {"seed", "[{\"id\": 1},]", "is not valid JSON"},
      {"style", "a { color: red }</STYLE>", "contains \"</style\""},
      {"second markup", "<div></div><Script src=x></script>", "contains a script element"},
      // A placeholder the builder does not fill would reach the user as it is.
      {"first markup", "<p>v{{Version}}</p>", "holds the unknown placeholder {{Version}}"},
      {"second markup", "<p>v{{ version }}</p>", "holds the unknown placeholder {{ version }}"},
      {"second markup", "<p>{{version}} {{version</p>", "holds the unknown placeholder {{"},
      {"first markup", std::nullopt, "cannot be read"},
      {"script", std::nullopt, "cannot be read"},
  };
  for (const Case& c : cases) {
    // Each case starts from valid pieces, so the complaint can come only from the one piece
    // spoiled next.
    writeValidPieces();
    if (c.content) {
      writeFile(piece(c.piece), *c.content);
    } else {
      fs::remove(piece(c.piece));
    }
    const BuilderRun run = build();
    SCOPED_TRACE(c.piece + ": " + c.content.value_or("(missing)"));
    EXPECT_EQ(run.exitStatus, 1);
    // The message must point at the spoiled file and say what is wrong with it.
    EXPECT_NE(run.output.find(piece(c.piece).string() + ": " + c.complaint), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(html()));
    EXPECT_FALSE(fs::exists(source()));
  }
}

// The frame around two middle pieces, as the real pieces are indented: the
// first opens the page's function scope (its own names at two spaces) and
// the start-up block (the middle pieces' names at four); the last closes both.
TEST_F(PageBuilderTest, RefusesASecondScript) {
  writeValidPieces();
  std::vector<std::string> args = arguments();
  // Four from the end is just before --html, so the second --script lands right after the first.
  // Both name the same valid file, which leaves the repetition as the only thing to refuse.
  args.insert(args.end() - 4, {"--script", piece("script")});
  const BuilderRun run = build(args);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find("page_builder: --script is given twice; the page has one main script"), std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(html()));
}

// The real page's script, bundled as the build bundles it.
TEST_F(PageBuilderTest, BuildsTheRealBundledScript) {
  writeValidPieces();
  // The small script already stands at this path, and copy_file reports an error for an existing
  // target unless told to overwrite it.
  fs::copy_file(TW_REAL_PAGE_SCRIPT, piece("script"), fs::copy_options::overwrite_existing);
  const BuilderRun run = build();
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  // The extracted script has to equal the source file byte for byte, because a changed byte would
  // also change the hash the policy pins.
  EXPECT_EQ(mainScriptOf(readFile(html())), readFile(TW_REAL_PAGE_SCRIPT));
}

}  // namespace
