#pragma once
// Backups in the folder the artist chose: named by the moment they were
// made, written through a temporary file, read back and opened before they
// count, and thinned by the keeping rules once a new one stands.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "host/backup/backup_file.h"
#include "host/backup/backup_schedule.h"
#include "platform/file_ops.h"

namespace tw {

// "trackwell-2027-01-04T10-53-13.123Z.twbackup": sorted by name is sorted
// by time, and every system takes the name. A file being written has
// ".tmp" appended and is never counted.
std::string backupFileName(BackupTime made);
std::optional<BackupTime> backupTimeOfName(std::string_view name);

struct BackupFileInfo {
  std::string name;
  BackupTime made;
  std::uint64_t sizeBytes = 0;
};

// The backups in `folder`, newest first; nothing when the folder is not
// there.
Result<std::optional<std::vector<BackupFileInfo>>> listBackups(platform::FileOps& files,
                                                               const std::filesystem::path& folder);

// What is backed up, as the record was saved.
struct BackupSource {
  std::string_view state;
  const std::optional<std::vector<std::string>>* acked = nullptr;
  std::int64_t rev = 0;
};

struct WrittenBackup {
  BackupFileInfo file;
  BackupSummary summary;
  std::size_t removed = 0;  // older backups the keeping rules let go
};

// Writes, flushes, renames into place, reads back and opens one backup,
// then removes what the keeping rules no longer keep. A backup that fails
// any step is removed; the folder is never made here, so one on an
// unplugged drive is reported, not made anew on the drive beneath.
Result<WrittenBackup> writeVerifiedBackup(platform::FileOps& files, const std::filesystem::path& folder,
                                          const BackupKey& key, const BackupSource& source, BackupTime now);

// The counts a summary tells, read from the workspace.
BackupSummary summarize(std::string_view state, std::int64_t rev, BackupTime now);

}  // namespace tw
