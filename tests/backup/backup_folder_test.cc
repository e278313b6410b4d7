// Backups written to a real folder: verified before they count, removed
// when any step fails, thinned only after a newer one stands.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/path_text.h"
#include "host/backup/backup_folder.h"
#include "tests/support/failing_file_ops.h"
#include "tests/support/temp_dir.h"

namespace tw {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using testing::FailingFileOps;
using testing::FailingStep;

// Runs backup writing and listing against temporary folders on the real disk, through a file layer
// that can fail at a chosen step or hand back altered bytes. The writing tests judge the outcome
// by the returned result and by what the folder then holds. They pass a fixed time, because the
// file name is derived from it and can then be compared as a literal. The key is derived again
// wherever one is needed, so the same inputs must give a key that opens earlier files.
const BackupTime kNow = BackupTime(sys_days(2027y / January / 4)) + 10h + 53min + 13s + 123ms;
const std::string kState = R"({"songs":[{"id":"s1"}],"playlists":[{"id":"p1"},{"id":"p2"}],"entries":[]})";

BackupKey quickKey() {
  auto key = deriveBackupKey("folder tests", std::string(16, 'f'), 1, 8192);
  EXPECT_TRUE(key.ok());
  return *key;
}

// Lists everything in the folder, temporary and foreign files included, so comparing the whole
// list also shows that nothing unexpected was left behind.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order. The times in backup names have a fixed width, so
  // sorting by name also sorts backups from oldest to newest.
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::filesystem::path& path) {
  // Binary mode keeps line-end translation from changing the bytes, which are compared by size and
  // opened as a backup.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(BackupFolderTest, NamesCarryTheTimeAndNothingElseCounts) {
  EXPECT_EQ(backupFileName(kNow), "trackwell-2027-01-04T10-53-13.123Z.twbackup");
  EXPECT_EQ(backupTimeOfName("trackwell-2027-01-04T10-53-13.123Z.twbackup"), kNow);
  // A name counts only if the whole of it matches and its time exists: a .tmp ending, 30 February,
  // hour 24 and a path before or after the name are all refused.
  for (const char* name : {"trackwell-2027-01-04T10-53-13.123Z.twbackup.tmp", "trackwell-2027-02-30T10-53-13.123Z.twbackup",
                           "trackwell-2027-01-04T24-00-00.000Z.twbackup", "../trackwell-2027-01-04T10-53-13.123Z.twbackup",
                           "trackwell-2027-01-04T10-53-13.123Z.twbackup/x", "notes.txt", ""}) {
    EXPECT_FALSE(backupTimeOfName(name).has_value()) << name;
  }
}

TEST(BackupFolderTest, WrittenBackupOpensAndIsListedInAFolderBeyondAscii) {
  test::TempDir dir;
  const std::filesystem::path folder = dir.path() / pathFromUtf8("Дарья Núñez") / pathFromUtf8("Trackwell Backups");
  std::filesystem::create_directories(folder);
  const std::optional<std::vector<std::string>> acked = std::vector<std::string>{"e1"};
  FailingFileOps files(FailingStep::none);
  auto written = writeVerifiedBackup(files, folder, quickKey(), {kState, &acked, 5}, kNow);
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_EQ(written->file.name, "trackwell-2027-01-04T10-53-13.123Z.twbackup");
  // The counts come from kState: one song, two playlists and an empty list of entries.
  EXPECT_EQ(written->summary.songs, 1u);
  EXPECT_EQ(written->summary.playlists, 2u);
  EXPECT_EQ(written->summary.entries, 0u);
  // The summary's time stops at whole seconds, so the .123 in the file name does not appear here.
  EXPECT_EQ(written->summary.created, "2027-01-04T10:53:13Z");
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{written->file.name});
  const std::string bytes = readFile(folder / written->file.name);
  EXPECT_EQ(bytes.size(), written->file.sizeBytes);
  auto opened = openBackup(bytes, quickKey());
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->content.state, kState);
  EXPECT_EQ(opened->content.acked, acked);

  // A second one in the same millisecond gets a name of its own.
  auto second = writeVerifiedBackup(files, folder, quickKey(), {kState, &acked, 6}, kNow);
  ASSERT_TRUE(second.ok());
  // The name for .123 is taken, so the time moves on by one millisecond to .124 and the first
  // backup is not overwritten.
  EXPECT_EQ(second->file.name, "trackwell-2027-01-04T10-53-13.124Z.twbackup");

  auto listed = listBackups(files, folder);
  ASSERT_TRUE(listed.ok() && listed->has_value());
  ASSERT_EQ((*listed)->size(), 2u);
  EXPECT_EQ((*listed)->front().name, second->file.name);  // newest first
}

TEST(BackupFolderTest, AFailedStepLeavesNoBackupAndEarlierOnesIntact) {
  test::TempDir dir;
  const std::filesystem::path folder = dir.path() / "backups";
  std::filesystem::create_directories(folder);
  FailingFileOps good(FailingStep::none);
  // Two hours earlier gives this backup a name of its own, so the failing writes below cannot
  // collide with it.
  auto earlier = writeVerifiedBackup(good, folder, quickKey(), {kState, nullptr, 1}, kNow - 2h);
  ASSERT_TRUE(earlier.ok());
  const std::string earlierBytes = readFile(folder / earlier->file.name);

  for (FailingStep step : {FailingStep::createFile, FailingStep::write, FailingStep::flush, FailingStep::close,
                           FailingStep::rename}) {
    SCOPED_TRACE(testing::stepName(step));
    FailingFileOps failing(step);
    auto written = writeVerifiedBackup(failing, folder, quickKey(), {kState, nullptr, 2}, kNow);
    ASSERT_FALSE(written.ok());
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the cause after the colon free to differ by step.
    EXPECT_EQ(written.error().message().rfind("The backup could not be written to " + folder.string() + ": ", 0), 0u)
        << written.error().message();
    // The exact list rules out both a finished backup and a leftover temporary file, whichever
    // step failed.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{earlier->file.name});
    EXPECT_EQ(readFile(folder / earlier->file.name), earlierBytes);
  }
}

// A disk that hands back other bytes than it was given: the backup does
// not count and is removed.
class CorruptingFileOps : public FailingFileOps {
 public:
  CorruptingFileOps() : FailingFileOps(FailingStep::none) {}
  Result<platform::ReadOutcome> readWhole(const std::filesystem::path& path, std::string& contents) override {
    auto read = FailingFileOps::readWhole(path, contents);
    // Flipping one bit in the middle keeps the length the same, so a check of the size alone would
    // not notice. Empty contents have no byte to flip.
    if (read && !contents.empty()) contents[contents.size() / 2] ^= 1;
    return read;
  }
};

TEST(BackupFolderTest, ABackupThatDoesNotReadBackIsRemovedAndReported) {
  test::TempDir dir;
  CorruptingFileOps files;
  auto written = writeVerifiedBackup(files, dir.path(), quickKey(), {kState, nullptr, 1}, kNow);
  ASSERT_FALSE(written.ok());
  // The message has two parts: what happened to the file in this folder, then the reason that
  // opening it gave.
  EXPECT_EQ(written.error().message(),
            "The backup written to " + dir.path().string() +
                " did not read back and was removed: This backup is damaged or incomplete, so nothing was restored "
                "from it.");
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(BackupFolderTest, AMissingFolderIsReportedAndNeverMade) {
  test::TempDir dir;
  const std::filesystem::path folder = dir.path() / "stick" / "Trackwell Backups";
  FailingFileOps files(FailingStep::none);
  auto written = writeVerifiedBackup(files, folder, quickKey(), {kState, nullptr, 1}, kNow);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(),
            "The backup folder " + folder.string() + " cannot be found. Backups resume once it is back.");
  // Checking the parent also catches a write that created only part of the missing path.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "stick"));
  auto listed = listBackups(files, folder);
  ASSERT_TRUE(listed.ok());
  // For listing, a missing folder is not an error: the result is ok and the optional inside it is
  // empty.
  EXPECT_FALSE(listed->has_value());

  // Back again: backups resume.
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(writeVerifiedBackup(files, folder, quickKey(), {kState, nullptr, 1}, kNow).ok());
}

TEST(BackupFolderTest, OlderBackupsGoOnlyOnceANewerOneStandsAndLeftoversAreCleared) {
  test::TempDir dir;
  const std::filesystem::path folder = dir.path();
  // Two of 2027-01-02 (only the newer of that day is kept), a temporary
  // file left by a write cut off, and a file of the artist's.
  std::ofstream(folder / backupFileName(kNow - 50h)) << "old";
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before any backup is written. Their text is no real backup, so thinning has to go by the
  // names.
  std::ofstream(folder / backupFileName(kNow - 48h)) << "old";
  std::ofstream(folder / (backupFileName(kNow - 1h) + ".tmp")) << "cut off";
  std::ofstream(folder / "notes.txt") << "mine";

  // A failed write removes nothing.
  FailingFileOps failing(FailingStep::write);
  ASSERT_FALSE(writeVerifiedBackup(failing, folder, quickKey(), {kState, nullptr, 1}, kNow).ok());
  // This is the older backup of 2 January, the one the successful write below does remove.
  EXPECT_TRUE(std::filesystem::exists(folder / backupFileName(kNow - 50h)));

  FailingFileOps files(FailingStep::none);
  auto written = writeVerifiedBackup(files, folder, quickKey(), {kState, nullptr, 1}, kNow);
  ASSERT_TRUE(written.ok());
  // Only the thinned backup is counted; the cleared temporary file is not.
  EXPECT_EQ(written->removed, 1u);
  // The backup from 48 hours ago stays as the newest of its day, and notes.txt stays because its
  // name is not a backup's.
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"notes.txt", backupFileName(kNow - 48h), backupFileName(kNow)}));
}

}  // namespace
}  // namespace tw
