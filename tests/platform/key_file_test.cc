// The key file, the store used when no Secret Service answers. Each seal and
// open runs in a fresh process (protect_probe), as a new start would.

#include <gtest/gtest.h>

#include <memory>

#include "platform/platform.h"
#include "platform_fixtures.h"
#include "probe.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// Every test works inside its own root folder with the per-user variables pointing into it, so the
// probes keep their key under the test's data folder. The session bus variable is cleared too,
// which leaves the key file as the store that a seal falls back to.
class KeyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::isolateUser(environment_, root_.path());
    fs::create_directories(scratch());
  }
  fs::path scratch() const { return root_.path() / "scratch"; }
  // Follows from the XDG_DATA_HOME value that isolateUser sets, root/data. A test that passes
  // another value to the probe has its key elsewhere.
  fs::path keyFile() const {
    return root_.path() / "data" / "trackwell" / "state.key";
  }

  // Declared first because probe_ is initialised from its path, and because members are destroyed
  // in reverse order, so the folder outlives the other two.
  test::TempFolder root_;
  test::EnvironmentScope environment_;
  test::Probe probe_{root_.path() / "scratch"};
};

// An empty XDG_DATA_HOME has to count as unset: both cases expect the key under .local/share in
// HOME.
TEST_F(KeyFileTest, FirstSealMakesAnOwnerOnlyKeyFileOutsideTheDataFolder) {
  const fs::path home = root_.path() / "home";
  const struct {
    const char* name;
    std::optional<std::string> dataHome;
    fs::path expected;
  } cases[] = {
      {"XDG_DATA_HOME set", (root_.path() / "data").string(), keyFile()},
      {"XDG_DATA_HOME empty", "", home / ".local/share/trackwell/state.key"},
      {"XDG_DATA_HOME unset", std::nullopt,
       home / ".local/share/trackwell/state.key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both possible places are cleared before each case. The last two cases expect the same path,
    // so without this the third could pass on the key file left by the second.
    fs::remove_all(root_.path() / "data" / "trackwell");
    fs::remove_all(home / ".local");

    auto sealed = probe_.protect("state", {{"XDG_DATA_HOME", c.dataHome}});
    ASSERT_TRUE(sealed.ok) << sealed.error;
    // The plain text "state" is 5 bytes and sealing adds 42, giving 47. The byte at index 1
    // records which store holds the key, 2 for the key file.
    ASSERT_EQ(sealed.bytes.size(), 5u + 42u);
    EXPECT_EQ(sealed.bytes[1], '\x02');

    ASSERT_TRUE(fs::is_regular_file(c.expected));
    EXPECT_EQ(fs::file_size(c.expected), 32u);
    EXPECT_EQ(test::modeOf(c.expected), 0600u);
    EXPECT_EQ(test::modeOf(c.expected.parent_path()), 0700u);
    // The data folder (LOCALAPPDATA here) holds no part of the key.
    EXPECT_FALSE(fs::exists(root_.path() / "local" / "Trackwell"));
  }
}

// The first seal makes the key and the second must reuse it. Comparing the file's bytes around the
// second seal catches a replaced key, which would leave the first blob impossible to open.
TEST_F(KeyFileTest, ANewProcessOpensWithTheSameKey) {
  auto sealed = probe_.protect("state of the workspace");
  ASSERT_TRUE(sealed.ok) << sealed.error;
  const std::string key = test::readFile(keyFile());

  auto resealed = probe_.protect("second save");
  ASSERT_TRUE(resealed.ok) << resealed.error;
  EXPECT_EQ(test::readFile(keyFile()), key);

  auto opened = probe_.unprotect(sealed.bytes);
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.bytes, "state of the workspace");
}

TEST_F(KeyFileTest, AMissingKeyFileIsAnErrorAndNoKeyIsMade) {
  auto sealed = probe_.protect("state");
  ASSERT_TRUE(sealed.ok) << sealed.error;
  const struct {
    const char* name;
    fs::path removed;
  } cases[] = {
      {"key file removed", keyFile()},
      {"its folder removed", keyFile().parent_path()},
  };
  // The cases build on each other: the key file is already gone when the second one removes its
  // folder, and no seal runs in between that could make it again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(c.removed);
    auto opened = probe_.unprotect(sealed.bytes);
    ASSERT_FALSE(opened.ok);
    EXPECT_EQ(opened.error, "the key file " + keyFile().string() + " is missing");
    EXPECT_FALSE(fs::exists(keyFile()));
  }
}

TEST_F(KeyFileTest, AnotherUsersKeyDoesNotOpenTheData) {
  auto sealed = probe_.protect("state");
  ASSERT_TRUE(sealed.ok) << sealed.error;
  const std::string otherData = (root_.path() / "other-user").string();
  // Another data home plays the other user. This seal puts a valid but different key there;
  // without it the open below would fail for a missing key file, not for a key that doesn't match.
  ASSERT_TRUE(probe_.protect("theirs", {{"XDG_DATA_HOME", otherData}}).ok);

  auto opened = probe_.unprotect(sealed.bytes, {{"XDG_DATA_HOME", otherData}});
  ASSERT_FALSE(opened.ok);
  EXPECT_EQ(opened.error, "the data was protected for another user or is damaged");
}

TEST_F(KeyFileTest, ADamagedKeyFileIsNeverReplaced) {
  auto sealed = probe_.protect("state");
  ASSERT_TRUE(sealed.ok) << sealed.error;
  const std::string key = test::readFile(keyFile());
  const std::string expected = "the key file " + keyFile().string() + " is damaged";

  // One byte short (31), one byte over (33) and empty (0), against the 32 bytes of a good key. The
  // empty file must be reported as damaged, not as missing.
  for (const std::string& damaged : {key.substr(0, 31), key + "!", std::string()}) {
    SCOPED_TRACE(damaged.size());
    test::writeFile(keyFile(), damaged);
    auto opened = probe_.unprotect(sealed.bytes);
    ASSERT_FALSE(opened.ok);
    EXPECT_EQ(opened.error, expected);
    // Sealing has to fail as well. A fresh key written over the damaged file would let this save
    // succeed but make the earlier blob unreadable for good, hence the check that the damaged
    // bytes are still there.
    auto resealed = probe_.protect("new state");
    ASSERT_FALSE(resealed.ok);
    EXPECT_EQ(resealed.error, expected);
    EXPECT_EQ(test::readFile(keyFile()), damaged);
  }
}

TEST_F(KeyFileTest, WithoutAnyHomeThereIsNoPlaceForTheKey) {
  auto sealed = probe_.protect(
      "state", {{"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}});
  ASSERT_FALSE(sealed.ok);
  EXPECT_EQ(sealed.error, "neither $XDG_DATA_HOME nor $HOME are defined");
}

// Creating the key is a race between processes that all find none. Each has its own input and
// output file, so the key file is what they contend for.
TEST_F(KeyFileTest, ProcessesStartingTogetherAgreeOnOneKey) {
  constexpr int kProcesses = 6;
  std::vector<std::unique_ptr<test::ChildProgram>> children;
  for (int i = 0; i < kProcesses; ++i) {
    const auto in = scratch() / ("race-in-" + std::to_string(i));
    test::writeFile(in, "state " + std::to_string(i));
    children.push_back(std::make_unique<test::ChildProgram>(std::vector<std::string>{
        PROTECT_PROBE, "protect", in.string(),
        (scratch() / ("race-out-" + std::to_string(i))).string()}));
  }
  // Waiting starts only after all six have been spawned; finishing each one inside the first loop
  // would run them in turn and there would be no race.
  for (auto& child : children) {
    auto run = child->finish();
    ASSERT_EQ(run.exitCode, 0) << run.errors;
  }
  // One key file remains at the end, so a process that had sealed with a key of its own would show
  // up here as a blob that doesn't open.
  for (int i = 0; i < kProcesses; ++i) {
    auto opened = probe_.unprotect(
        test::readFile(scratch() / ("race-out-" + std::to_string(i))));
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.bytes, "state " + std::to_string(i));
  }
  // No temporary key file is left beside the key.
  EXPECT_EQ(std::distance(fs::directory_iterator(keyFile().parent_path()),
                          fs::directory_iterator()),
            1);
}

}  // namespace
}  // namespace tw::platform
