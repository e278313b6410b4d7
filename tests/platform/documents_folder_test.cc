// Where the Documents folder is on Linux: the XDG setting, then the
// user-dirs file, then ~/Documents.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform_fixtures.h"

namespace tw::platform {
namespace {

// Runs one table of settings through documentsFolder() and compares the path, or the error text,
// that comes back. Each row sets or unsets the two variables, points XDG_CONFIG_HOME at a
// temporary folder and prepares user-dirs.dirs there, all before the call. The rows share that
// folder, so the file has to be cleared between them, while the environment scope is made anew for
// each row.
TEST(DocumentsFolder, FollowsXdgThenUserDirsThenHome) {
  test::TempFolder root;
  const std::filesystem::path config = root.path() / "config";
  std::filesystem::create_directories(config);
  struct Case {
    const char* name;
    std::optional<std::string> xdgDocuments;
    // Kept raw, with $HOME not expanded: for home "/h" the line "$HOME/Документы" has to come back
    // as /h/Документы.
    std::optional<std::string> userDirsLine;  // written to user-dirs.dirs
    std::optional<std::string> home;
    std::string expected;  // a path, or the error text
    bool isError = false;
  };
  const Case cases[] = {
      {"the XDG variable", "/docs", R"(XDG_DOCUMENTS_DIR="$HOME/Dokumente")", "/h", "/docs"},
      {"a relative XDG variable is not taken", "docs", std::nullopt, "/h", "/h/Documents"},
      {"user-dirs under HOME", std::nullopt, R"(XDG_DOCUMENTS_DIR="$HOME/Документы")", "/h", "/h/Документы"},
      {"user-dirs absolute", std::nullopt, R"(XDG_DOCUMENTS_DIR="/srv/Núñez docs")", "/h", "/srv/Núñez docs"},
      {"user-dirs naming HOME itself means none", std::nullopt, R"(XDG_DOCUMENTS_DIR="$HOME/")", "/h", "/h/Documents"},
      {"user-dirs without the key", std::nullopt, R"(XDG_MUSIC_DIR="$HOME/Music")", "/h", "/h/Documents"},
      {"no user-dirs", std::nullopt, std::nullopt, "/h", "/h/Documents"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, "neither $XDG_DOCUMENTS_DIR nor $HOME are defined", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::EnvironmentScope environment;
    // An absent value unsets the variable instead of skipping it, so a setting of the user running
    // the tests cannot decide a row.
    auto apply = [&](const char* name, const std::optional<std::string>& value) {
      if (value) {
        environment.set(name, *value);
      } else {
        environment.unset(name);
      }
    };
    apply("XDG_DOCUMENTS_DIR", c.xdgDocuments);
    apply("HOME", c.home);
    environment.set("XDG_CONFIG_HOME", config.string());
    // Clears what the previous row wrote; removing a file that is not there is no error.
    std::filesystem::remove(config / "user-dirs.dirs");
    // The stream is a temporary, so the file is flushed and closed before documentsFolder() reads
    // it.
    if (c.userDirsLine) std::ofstream(config / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n" << *c.userDirsLine << "\n";

    auto documents = documentsFolder();
    if (c.isError) {
      ASSERT_FALSE(documents.ok());
      EXPECT_EQ(documents.error().message(), c.expected);
    } else {
      ASSERT_TRUE(documents.ok()) << documents.error().message();
      EXPECT_EQ(documents->string(), c.expected);
    }
  }
}

}  // namespace
}  // namespace tw::platform
