#pragma once
// Writes backups on a thread of its own: after changes (at most hourly),
// at start when the last is old, and whenever asked. The thread takes a
// copy of the record as saved and never holds up a save or a request.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/result.h"
#include "host/backup/backup_folder.h"
#include "host/backup/backup_schedule.h"
#include "platform/file_ops.h"

namespace tw {

// Where backups go and the key they are sealed with.
struct BackupPlace {
  std::filesystem::path folder;
  BackupKey key;
  platform::FileOps* files = nullptr;
};

// A copy of what one backup holds, owned by the thread that writes it.
struct BackupJob {
  BackupPlace place;
  std::string state;
  std::optional<std::vector<std::string>> acked;
  std::int64_t rev = 0;
  BackupSource source() const { return {state, &acked, rev}; }
};

struct BackupKeeperStatus {
  std::optional<BackupTime> lastBackup;  // the newest good one this run knows of
  std::string error;                      // why the last attempt failed; empty after a success
  bool writing = false;
};

class BackupKeeper {
 public:
  // `place` answers nothing while backups are not set up; `job` copies the
  // record as saved, or answers nothing when there is nothing to back up
  // (both take whatever lock guards it).
  BackupKeeper(std::function<std::optional<BackupPlace>()> place, std::function<std::optional<BackupJob>()> job);
  ~BackupKeeper();
  BackupKeeper(const BackupKeeper&) = delete;
  BackupKeeper& operator=(const BackupKeeper&) = delete;

  // The start's rule: a backup when the last is older than a day.
  void programStarted();
  // The saved workspace changed.
  void workspaceChanged();
  // A new folder or passphrase: what is known of the old folder goes, and
  // a backup is owed at once.
  void settingsChanged();

  // The folder that failed is there again: what is owed is tried at once
  // rather than at the next retry.
  void retryNow();

  // One backup now, in the caller's thread (before a restore, an update or
  // an import). Waits for a backup the thread is writing.
  Result<WrittenBackup> backupNow(const BackupJob& job);

  BackupKeeperStatus status() const;

 private:
  void wake();
  void run();
  void recordOutcome(const Result<WrittenBackup>& written, BackupTime at, bool clearsChanges);

  std::function<std::optional<BackupPlace>()> place_;
  std::function<std::optional<BackupJob>()> job_;

  mutable std::mutex mu_;
  std::condition_variable woken_;
  bool stopping_ = false;
  bool wakeRequested_ = false;
  BackupScheduleFacts facts_;
  // The newest backup in the folder, read once per folder.
  bool lastBackupRead_ = false;
  std::filesystem::path knownFolder_;
  BackupKeeperStatus status_;

  // One backup is written at a time, by the thread or by a caller.
  std::mutex writing_;
  std::thread thread_;
};

BackupTime backupClockNow();

}  // namespace tw
