#pragma once
// When backups are written and which are kept: pure rules on times, so
// each can be checked against a table.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tw {

using BackupTime = std::chrono::sys_time<std::chrono::milliseconds>;

// Changes are backed up at most this often while they keep coming.
inline constexpr auto kBackupChangeInterval = std::chrono::hours(1);
// A start backs up when the last backup is older than this.
inline constexpr auto kBackupStartAge = std::chrono::hours(24);
// After a failure (the folder unplugged, the disk full) the next attempt
// waits this long, so backups resume soon after the folder is back.
inline constexpr auto kBackupRetryInterval = std::chrono::seconds(60);

// Every backup of the last day, one a day for the last month, one a week
// before that, and never more files than this.
inline constexpr auto kKeepAllFor = std::chrono::hours(24);
inline constexpr auto kKeepDailyFor = std::chrono::days(30);
inline constexpr std::size_t kMaxKeptBackups = 200;

struct BackupScheduleFacts {
  std::optional<BackupTime> lastBackup;   // the newest good one
  std::optional<BackupTime> lastFailure;  // since that one
  bool changedSinceBackup = false;
  // The start's check has not yet been satisfied.
  bool startCheckPending = false;
};

// When the next backup is due (at or before `now`: at once), or nothing
// when none is owed.
std::optional<BackupTime> nextBackupDue(const BackupScheduleFacts& facts, BackupTime now);

// Which of the backups made at `times` (any order) to remove: by position
// in `times`. The newest is always kept.
std::vector<std::size_t> backupsToRemove(std::span<const BackupTime> times, BackupTime now);

}  // namespace tw
