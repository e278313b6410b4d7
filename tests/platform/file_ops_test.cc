// The real file system through systemFileOps, on temporary folders. Failures
// are made with things standing in the way (a folder where a file must go, a
// file where a folder must go), which stop root as well as anyone.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "platform/file_ops.h"
#include "open_files.h"
#include "platform_fixtures.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// Exercises the FileOps from systemFileOps(), and ReplacementFile on top of it, against real
// files. The fixture gives each test its own root folder and two shortcuts: one takes a file
// through create, write, flush and close, the other only tries to create it. The tests prepare the
// disk with std::filesystem and the test helpers, call the operations, then check the returned
// status or outcome and also what is left on disk. That second check matters, because a call can
// report success and still have touched the wrong file.
class FileOpsTest : public ::testing::Test {
 protected:
  // The fixture does not own this object; it is the separate root that keeps one test's files
  // apart from another's.
  FileOps& ops = systemFileOps();
  test::TempFolder root;

  // Returns the status of close() too, so an error that shows only on closing is not lost.
  Status writeWhole(const fs::path& path, std::string_view bytes) {
    auto file = ops.createFile(path);
    if (!file) return file.error();
    TW_TRY((*file)->write(bytes));
    TW_TRY((*file)->flush());
    return (*file)->close();
  }

  // Tells only whether createFile succeeded; the handle is dropped on return with nothing written.
  Status create(const fs::path& path) {
    auto file = ops.createFile(path);
    if (!file) return file.error();
    return {};
  }
};

TEST_F(FileOpsTest, WritesFlushesRenamesAndReadsBack) {
  const fs::path folder = root.path() / "Trackwell";
  ASSERT_TRUE(ops.makeFolders(folder).ok());
  const fs::path temporary = folder / "secure-state.bin.tmp";
  const fs::path target = folder / "secure-state.bin";
  // With an old target in place, the rename below has to replace a file and not just move one.
  test::writeFile(target, "old");

  // Large enough that one write() call may not take it all.
  std::string bytes(8 << 20, '\0');
  // 251 is prime, so the pattern never lines up with a power-of-two block: byte 4096 holds 4096 %
  // 251 = 80, not 0. A block lost, repeated or swapped would therefore show in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  ASSERT_TRUE(writeWhole(temporary, bytes).ok());
  EXPECT_EQ(test::modeOf(temporary), 0600u);
  Status renamed = ops.rename(temporary, target);
  ASSERT_TRUE(renamed.ok()) << renamed.error().message();
  EXPECT_TRUE(ops.flushFolder(folder).ok());
  EXPECT_FALSE(fs::exists(temporary));

  // Starts non-empty, so a readWhole that appended instead of replacing would fail the comparison.
  std::string contents = "left over";
  auto read = ops.readWhole(target, contents);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read, ReadOutcome::found);
  EXPECT_EQ(contents, bytes);
}

TEST_F(FileOpsTest, CreateTruncatesAndNarrowsAnOldFile) {
  const fs::path path = root.path() / "stray.tmp";
  test::writeFile(path, "a much longer earlier content");
  // Sets 0644 explicitly, whatever the umask, so the 0600 checked below can only come from
  // createFile.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write |
                            fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(writeWhole(path, "new").ok());
  // Without truncation the three new bytes would leave the old tail, "newuch longer earlier
  // content".
  EXPECT_EQ(test::readFile(path), "new");
  EXPECT_EQ(test::modeOf(path), 0600u);
}

// Another program may plant a link where the temporary file goes; writing
// through it would overwrite whatever it points at with the artist's rights.
TEST_F(FileOpsTest, CreateReplacesALinkAndNeverWritesThroughIt) {
  const fs::path victim = root.path() / "victim";
  const fs::path victim_folder = root.path() / "victim-folder";
  fs::create_directories(victim_folder);
  // Following the link would do different harm in each case: overwrite victim, create absent, or
  // reach into victim-folder. The checks in the loop cover all three.
  const struct {
    const char* name;
    fs::path target;
  } cases[] = {
      {"link to a file", victim},
      {"link to nothing", root.path() / "absent"},
      {"link to a folder", victim_folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(victim, "keep me");
    const fs::path path = root.path() / "secure-state.bin.tmp";
    fs::create_symlink(c.target, path);
    ASSERT_TRUE(writeWhole(path, "new").ok());
    // Checked separately because readFile follows links: the contents would look right even if the
    // write had gone through the link.
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(test::readFile(path), "new");
    EXPECT_EQ(test::modeOf(path), 0600u);
    EXPECT_EQ(test::readFile(victim), "keep me");
    EXPECT_FALSE(fs::exists(root.path() / "absent"));
    EXPECT_TRUE(fs::is_empty(victim_folder));
    // create_symlink throws when the name is taken, so the path has to be free for the next case.
    fs::remove(path);
  }
}

TEST_F(FileOpsTest, MissingFilesAndFoldersReadAsMissing) {
  test::writeFile(root.path() / "plain-file", "x");
  // On Linux the first two paths fail with ENOENT and the last with ENOTDIR, since a plain file
  // stands where a folder is needed. All three count as missing, not as errors.
  for (const fs::path& path : {root.path() / "absent",
                               root.path() / "no-folder" / "absent",
                               root.path() / "plain-file" / "below-a-file"}) {
    SCOPED_TRACE(path.string());
    std::string contents = "left over";
    auto read = ops.readWhole(path, contents);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(*read, ReadOutcome::missing);
    EXPECT_TRUE(contents.empty());
  }
  // An empty file and a missing one both leave the string empty; only the outcome tells them
  // apart.
  std::string empty = "left over";
  test::writeFile(root.path() / "empty", "");
  auto read = ops.readWhole(root.path() / "empty", empty);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, ReadOutcome::found);
  EXPECT_TRUE(empty.empty());
}

TEST_F(FileOpsTest, ReadingAFolderIsAnError) {
  std::string contents;
  // Linux lets a folder be opened for reading and fails at the read itself, which is why the
  // message names read and not open.
  auto read = ops.readWhole(root.path(), contents);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "read " + root.path().string() + ": Is a directory");
}

TEST_F(FileOpsTest, MakeFoldersCreatesOwnerOnlyFoldersAndLeavesParents) {
  fs::create_directories(root.path() / "existing");
  // Set explicitly so that the check below shows an existing folder keeps its mode, while both
  // levels made under it get 0700.
  fs::permissions(root.path() / "existing", fs::perms(0755));
  const fs::path deep = root.path() / "existing" / "a" / "b";
  ASSERT_TRUE(ops.makeFolders(deep).ok());
  EXPECT_EQ(test::modeOf(root.path() / "existing"), 0755u);
  EXPECT_EQ(test::modeOf(root.path() / "existing" / "a"), 0700u);
  EXPECT_EQ(test::modeOf(deep), 0700u);
  // Again, with everything there, and with a trailing slash.
  EXPECT_TRUE(ops.makeFolders(deep).ok());
  // Iterating a std::filesystem::path with a trailing slash yields an empty last element, which
  // must not be taken for one more folder to make.
  EXPECT_TRUE(ops.makeFolders(deep.string() + "/").ok());
}

TEST_F(FileOpsTest, ThingsInTheWayAreReportedWithTheOperationAndPath) {
  const fs::path file = root.path() / "file";
  test::writeFile(file, "x");
  const fs::path folder = root.path() / "folder";
  fs::create_directories(folder / "not-empty");
  const std::string r = root.path().string();

  const struct {
    const char* name;
    // The steps run later, in table order, on the same file and folder. Each has to fail without
    // changing them, or the next would start from a different state.
    std::function<Status()> step;
    // Names the step that failed, not the FileOps method called: createFile on a folder reports
    // remove, and flushFolder reports open. For makeFolders the path is the one that blocks, so
    // file/below reports file.
    std::string expected;
  } cases[] = {
      {"folder where the file goes",
       [&] { return create(folder); },
       "remove " + r + "/folder: Is a directory"},
      {"missing folder for the file",
       [&] { return create(root.path() / "absent" / "f"); },
       "open " + r + "/absent/f: No such file or directory"},
      {"file where a folder goes", [&] { return ops.makeFolders(file / "below"); },
       "mkdir " + r + "/file: Not a directory"},
      {"file as the folder itself", [&] { return ops.makeFolders(file); },
       "mkdir " + r + "/file: Not a directory"},
      {"rename from nothing", [&] { return ops.rename(root.path() / "absent", file); },
       "rename " + r + "/absent " + r + "/file: No such file or directory"},
      {"rename over a full folder", [&] { return ops.rename(file, folder); },
       "rename " + r + "/file " + r + "/folder: Is a directory"},
      {"remove nothing", [&] { return ops.remove(root.path() / "absent"); },
       "remove " + r + "/absent: No such file or directory"},
      {"remove a folder", [&] { return ops.remove(folder); },
       "remove " + r + "/folder: Is a directory"},
      {"flush a missing folder", [&] { return ops.flushFolder(root.path() / "absent"); },
       "open " + r + "/absent: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status status = c.step();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), c.expected);
  }
  // Nothing was replaced or lost on the way.
  EXPECT_EQ(test::readFile(file), "x");
  EXPECT_TRUE(fs::is_directory(folder / "not-empty"));
}

TEST_F(FileOpsTest, RenameReplacesAndRemoveDeletes) {
  const fs::path from = root.path() / "new";
  const fs::path to = root.path() / "current";
  test::writeFile(from, "new");
  test::writeFile(to, "old");
  ASSERT_TRUE(ops.rename(from, to).ok());
  EXPECT_EQ(test::readFile(to), "new");
  // A copy would also give the right contents under the new name, so the old name must be gone.
  EXPECT_FALSE(fs::exists(from));
  ASSERT_TRUE(ops.remove(to).ok());
  EXPECT_FALSE(fs::exists(to));
}

TEST_F(FileOpsTest, AReplacementIsPutInPlaceOnlyWhenAsked) {
  const fs::path target = root.path() / "secure-state.bin";
  // ReplacementFile writes beside the target, under its name with .tmp added. Being in the same
  // folder keeps both on one file system, which rename needs.
  const fs::path temporary = root.path() / "secure-state.bin.tmp";
  test::writeFile(target, "old");
  const auto writeNew = [](WritableFile& file) { return file.write("new"); };
  {
    // The inner block ends the life of this object without putInPlace, so its destructor has to
    // remove the temporary file.
    auto dropped = ReplacementFile::write(ops, target, writeNew);
    ASSERT_TRUE(dropped.ok()) << dropped.error().message();
    EXPECT_EQ(test::readFile(temporary), "new");
    EXPECT_EQ(test::readFile(target), "old");
  }
  // Never put in place: gone, and the file as it was.
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(test::readFile(target), "old");

  auto kept = ReplacementFile::write(ops, target, writeNew);
  ASSERT_TRUE(kept.ok());
  // Moved, it is still one replacement, put in place once.
  ReplacementFile moved(std::move(*kept));
  ASSERT_TRUE(moved.putInPlace().ok());
  EXPECT_EQ(test::readFile(target), "new");
  EXPECT_FALSE(fs::exists(temporary));
  // The temporary file was used up by the first call, so a second one reports an error and leaves
  // the target alone.
  EXPECT_FALSE(moved.putInPlace().ok());
  EXPECT_EQ(test::readFile(target), "new");

  // Content that fails to write leaves nothing behind.
  auto failed = ReplacementFile::write(ops, target, [](WritableFile&) -> Status { return Error("no room"); });
  ASSERT_FALSE(failed.ok());
  // The writer's own error comes back unchanged, with no operation or path added.
  EXPECT_EQ(failed.error().message(), "no room");
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(test::readFile(target), "new");
}

// The file a replacement took the place of, held open for the caller: its
// storage is freed when the caller lets it go, not inside the rename.
TEST_F(FileOpsTest, AReplacementHandsBackTheFileItReplacedStillOpen) {
  const fs::path target = root.path() / "secure-state.bin";
  const fs::path temporary = root.path() / "secure-state.bin.tmp";
  const auto writeNew = [](WritableFile& file) { return file.write("new"); };

  // Nothing stood there: nothing is held.
  std::unique_ptr<HeldFile> replaced;
  auto first = ReplacementFile::write(ops, target, writeNew);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->putInPlace(&replaced).ok());
  EXPECT_EQ(replaced, nullptr);

  test::writeFile(target, "old");
  auto second = ReplacementFile::write(ops, target, writeNew);
  ASSERT_TRUE(second.ok());
  ASSERT_TRUE(second->putInPlace(&replaced).ok());
  EXPECT_EQ(test::readFile(target), "new");
  EXPECT_FALSE(fs::exists(temporary));
  ASSERT_NE(replaced, nullptr);
  // The count drops from 1 to 0 on reset while second is still alive, so the replacement itself
  // must keep no other handle on the old file.
  EXPECT_EQ(test::openReplacedFiles(target), 1u);
  replaced.reset();
  EXPECT_EQ(test::openReplacedFiles(target), 0u);
  EXPECT_EQ(test::readFile(target), "new");

  // A link standing there is not followed, so nothing is held through it.
  const fs::path elsewhere = root.path() / "elsewhere";
  test::writeFile(elsewhere, "kept");
  fs::remove(target);
  fs::create_symlink(elsewhere, target);
  auto third = ReplacementFile::write(ops, target, writeNew);
  ASSERT_TRUE(third.ok());
  ASSERT_TRUE(third->putInPlace(&replaced).ok());
  EXPECT_EQ(replaced, nullptr);
  // A rename acts on the name, not on what a link points at: the new file takes the link's place
  // and elsewhere keeps its contents.
  EXPECT_EQ(test::readFile(target), "new");
  EXPECT_EQ(test::readFile(elsewhere), "kept");
}

// Backups are found by listing their folder; a folder on an unplugged
// drive is missing, not an error, and a link is listed as what it is.
TEST_F(FileOpsTest, ListsAFolderAndReadsTheStartOfAFile) {
  const fs::path folder = root.path() / "Trackwell Backups";
  std::vector<FolderEntry> entries;
  auto missing = ops.listFolder(folder, entries);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*missing, ReadOutcome::missing);

  ASSERT_TRUE(ops.makeFolders(folder / "inner").ok());
  ASSERT_TRUE(writeWhole(folder / "a.twbackup", "0123456789").ok());
  ASSERT_TRUE(writeWhole(root.path() / "elsewhere", "secret").ok());
  // The link points at a regular file, so a listing that followed it would wrongly set isFile.
  fs::create_symlink(root.path() / "elsewhere", folder / "link.twbackup");
  auto listed = ops.listFolder(folder, entries);
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  EXPECT_EQ(*listed, ReadOutcome::found);
  std::map<std::string, FolderEntry> byName;
  // A folder lists its entries in no fixed order, so they are looked up by name. The count of
  // three also shows that "." and ".." are left out.
  for (const auto& entry : entries) byName[entry.name] = entry;
  ASSERT_EQ(byName.size(), 3u);
  EXPECT_TRUE(byName["a.twbackup"].isFile);
  EXPECT_EQ(byName["a.twbackup"].sizeBytes, 10u);
  EXPECT_FALSE(byName["inner"].isFile);
  EXPECT_FALSE(byName["link.twbackup"].isFile);

  std::string start;
  auto read = ops.readStart(folder / "a.twbackup", 4, start);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(start, "0123");
  // A limit beyond the end is no error: 100 asked of a 10-byte file gives all 10, and they replace
  // the "0123" from the call before.
  read = ops.readStart(folder / "a.twbackup", 100, start);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(start, "0123456789");
  read = ops.readStart(folder / "gone.twbackup", 4, start);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, ReadOutcome::missing);
  // A link is not read through.
  EXPECT_FALSE(ops.readStart(folder / "link.twbackup", 4, start).ok());
}

}  // namespace
}  // namespace tw::platform
