// Where the state file lives on Windows: LOCALAPPDATA when it is set and
// not empty, else the roaming application-data folder that Windows reports.

#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/platform.h"
#include "windows_fixtures.h"

namespace tw::platform {
namespace {

// The system allocates the string, so it is copied into the path before CoTaskMemFree releases it.
// A failed lookup fails the test and yields an empty path.
std::filesystem::path roamingAppData() {
  PWSTR folder = nullptr;
  EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)));
  std::filesystem::path path(folder == nullptr ? L"" : folder);
  CoTaskMemFree(folder);
  return path;
}

TEST(WindowsDataFolder, LocalAppDataWhenSetElseTheRoamingFolder) {
  test::TempFolder root;
  const std::filesystem::path local = root.path() / L"Local ünï";
  const struct {
    const char* what;
    std::optional<std::wstring> value;
    std::filesystem::path expected;
  } cases[] = {
      {"set", local.wstring(), local},
      {"empty", std::wstring(), roamingAppData()},
      {"unset", std::nullopt, roamingAppData()},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so the variable goes back to its original value before the next
    // case changes it.
    test::EnvironmentScope environment;
    if (c.value) {
      environment.set(L"LOCALAPPDATA", *c.value);
    } else {
      environment.unset(L"LOCALAPPDATA");
    }
    auto base = dataFolderBase();
    ASSERT_TRUE(base.ok()) << c.what << ": " << base.error().message();
    EXPECT_EQ(*base, c.expected) << c.what;
    // Should the known-folder lookup fail on both sides, two empty paths would compare equal; this
    // check still fails then.
    EXPECT_FALSE(base->empty()) << c.what;
  }
}

}  // namespace
}  // namespace tw::platform
