/*
 * Runs dataFolderBase() against a table of environments and compares the path or the error text it
 * gives. LOCALAPPDATA wins and is used as it stands, then XDG_CONFIG_HOME, then HOME with
 * "/.config" added; an empty variable counts as unset. The three variables are written or cleared
 * before the call, because the result depends on the environment of the whole process.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform_fixtures.h"

namespace tw::platform {
namespace {

struct DataFolderCase {
  const char* name;
  std::optional<std::string> localAppData;
  std::optional<std::string> configHome;
  std::optional<std::string> home;
  std::string expected;  // a path, or the error text
  // Chooses whether expected is compared with the error message or with the path.
  bool isError = false;
};

TEST(DataFolderBase, FollowsLocalAppDataThenXdgConfigHomeThenHome) {
  const DataFolderCase cases[] = {
      {"all three set", "/l", "/x", "/h", "/l"},
      {"LOCALAPPDATA empty", "", "/x", "/h", "/x"},
      {"LOCALAPPDATA unset", std::nullopt, "/x", "/h", "/x"},
      {"XDG_CONFIG_HOME empty", std::nullopt, "", "/h", "/h/.config"},
      {"only HOME", std::nullopt, std::nullopt, "/h", "/h/.config"},
      {"only XDG_CONFIG_HOME", std::nullopt, "/x", std::nullopt, "/x"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt,
       "neither $XDG_CONFIG_HOME nor $HOME are defined", true},
      {"all empty", "", "", "", "neither $XDG_CONFIG_HOME nor $HOME are defined",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::EnvironmentScope environment;
    // Clearing matters as much as setting: a HOME left over from the machine running the test
    // would turn the "nothing" case into a success.
    auto apply = [&](const char* name, const std::optional<std::string>& value) {
      if (value) {
        environment.set(name, *value);
      } else {
        environment.unset(name);
      }
    };
    apply("LOCALAPPDATA", c.localAppData);
    apply("XDG_CONFIG_HOME", c.configHome);
    apply("HOME", c.home);

    auto base = dataFolderBase();
    if (c.isError) {
      ASSERT_FALSE(base.ok());
      EXPECT_EQ(base.error().message(), c.expected);
    } else {
      ASSERT_TRUE(base.ok()) << base.error().message();
      EXPECT_EQ(base->string(), c.expected);
    }
  }
}

}  // namespace
}  // namespace tw::platform
