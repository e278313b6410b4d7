// The file steps of the state file's save and of the update's staged files,
// on the real Windows file system: each succeeds where it should, and each
// failure leaves the file that was there before.

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/file_ops.h"
#include "platform/update_files.h"
#include "windows_fixtures.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

class WindowsFileOps : public ::testing::Test {
 protected:
  FileOps& files_ = systemFileOps();
  test::TempFolder root_;
};

void writeThrough(WritableFile& file, const std::string& bytes) {
  ASSERT_TRUE(file.write(bytes).ok());
  ASSERT_TRUE(file.flush().ok());
  ASSERT_TRUE(file.close().ok());
}

TEST_F(WindowsFileOps, WriteFlushAndReplaceInOneStep) {
  const fs::path target = root_.path() / "secure-state.bin";
  const fs::path temporary = root_.path() / "secure-state.bin.tmp";
  test::writeFile(target, "old");
  // A stray temporary file from an earlier failed save is simply replaced.
  test::writeFile(temporary, "stray and longer than the new content");

  auto file = files_.createFile(temporary);
  ASSERT_TRUE(file.ok()) << file.error().message();
  writeThrough(**file, std::string("new\0bytes", 9));
  Status renamed = files_.rename(temporary, target);
  ASSERT_TRUE(renamed.ok()) << renamed.error().message();
  EXPECT_TRUE(files_.flushFolder(root_.path()).ok());

  std::string contents;
  auto read = files_.readWhole(target, contents);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, ReadOutcome::found);
  EXPECT_EQ(contents, std::string("new\0bytes", 9));
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(WindowsFileOps, MissingFilesAndFoldersAreNoError) {
  std::string contents = "left over";
  for (const fs::path& path : {root_.path() / "none.bin", root_.path() / "no folder" / "none.bin"}) {
    auto read = files_.readWhole(path, contents);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(*read, ReadOutcome::missing);
    EXPECT_EQ(contents, "");
  }
}

TEST_F(WindowsFileOps, MakesNestedFoldersAndRefusesAFileInTheWay) {
  const fs::path nested = root_.path() / "a" / "b c" / "Trackwell";
  ASSERT_TRUE(files_.makeFolders(nested).ok());
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(files_.makeFolders(nested).ok()) << "an existing folder is fine";

  test::writeFile(root_.path() / "file", "x");
  Status blocked = files_.makeFolders(root_.path() / "file" / "Trackwell");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message().rfind("mkdir ", 0), 0u) << blocked.error().message();
}

TEST_F(WindowsFileOps, FailuresNameTheStepAndThePathAndKeepTheOldFile) {
  const fs::path target = root_.path() / "secure-state.bin";
  test::writeFile(target, "old");

  auto intoMissingFolder = files_.createFile(root_.path() / "missing" / "x.tmp");
  ASSERT_FALSE(intoMissingFolder.ok());
  EXPECT_EQ(intoMissingFolder.error().message().rfind("open ", 0), 0u) << intoMissingFolder.error().message();

  Status fromMissing = files_.rename(root_.path() / "gone.tmp", target);
  ASSERT_FALSE(fromMissing.ok());
  EXPECT_EQ(fromMissing.error().message().rfind("rename ", 0), 0u) << fromMissing.error().message();
  EXPECT_EQ(test::readFile(target), "old");

  // A folder standing where the file should go cannot be replaced.
  const fs::path folderTarget = root_.path() / "a folder";
  fs::create_directory(folderTarget);
  test::writeFile(root_.path() / "new.tmp", "new");
  Status ontoFolder = files_.rename(root_.path() / "new.tmp", folderTarget);
  ASSERT_FALSE(ontoFolder.ok());
  EXPECT_TRUE(fs::is_directory(folderTarget));
  EXPECT_EQ(test::readFile(root_.path() / "new.tmp"), "new");

  Status removeMissing = files_.remove(root_.path() / "gone.tmp");
  ASSERT_FALSE(removeMissing.ok());
  EXPECT_EQ(removeMissing.error().message().rfind("remove ", 0), 0u) << removeMissing.error().message();
}

TEST_F(WindowsFileOps, StagedProgramFilesAreWrittenReadAndRemoved) {
  const fs::path staged = root_.path() / "Trackwell.update.exe.downloading";
  test::writeFile(staged, "an older and longer download");
  auto file = createFileWithPermissions(staged, 0600);
  ASSERT_TRUE(file.ok()) << file.error().message();
  writeThrough(**file, "MZ new program");

  auto whole = readWholeFile(staged);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(*whole, "MZ new program");
  auto first = readFirstBytes(staged, 2);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "MZ");

  const fs::path target = root_.path() / "Trackwell.update.exe";
  test::writeFile(target, "previous update");
  ASSERT_TRUE(renameReplacing(staged, target).ok());
  EXPECT_EQ(test::readFile(target), "MZ new program");

  ASSERT_TRUE(removeFile(target).ok());
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(removeFile(target).ok()) << "a file already gone is no error";

  auto missing = readWholeFile(target);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message().rfind("open ", 0), 0u) << missing.error().message();
  EXPECT_EQ(executableSystemName(), "Windows");
}

}  // namespace
}  // namespace tw::platform
