#include "host/backup/backup_keeper.h"

#include "platform/platform.h"

namespace tw {

BackupTime backupClockNow() {
  return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

BackupKeeper::BackupKeeper(std::function<std::optional<BackupPlace>()> place,
                           std::function<std::optional<BackupJob>()> job)
    : place_(std::move(place)), job_(std::move(job)) {}

BackupKeeper::~BackupKeeper() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  woken_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackupKeeper::wake() {
  // The thread starts on the first thing to do: an application object
  // that never backs up runs none.
  {
    std::lock_guard lock(mu_);
    wakeRequested_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  woken_.notify_all();
}

void BackupKeeper::programStarted() {
  {
    std::lock_guard lock(mu_);
    facts_.startCheckPending = true;
  }
  wake();
}

void BackupKeeper::workspaceChanged() {
  {
    std::lock_guard lock(mu_);
    facts_.changedSinceBackup = true;
  }
  wake();
}

void BackupKeeper::settingsChanged() {
  {
    std::lock_guard lock(mu_);
    facts_.changedSinceBackup = true;
    facts_.lastFailure.reset();
    lastBackupRead_ = false;
    status_.error.clear();
  }
  wake();
}

void BackupKeeper::retryNow() {
  {
    std::lock_guard lock(mu_);
    if (!facts_.lastFailure) return;
    facts_.lastFailure.reset();
    // Nothing changed since the last good backup: it still holds the
    // workspace, and the failure no longer matters.
    if (!facts_.changedSinceBackup && !facts_.startCheckPending) {
      status_.error.clear();
      return;
    }
  }
  wake();
}

BackupKeeperStatus BackupKeeper::status() const {
  std::lock_guard lock(mu_);
  return status_;
}

void BackupKeeper::recordOutcome(const Result<WrittenBackup>& written, BackupTime at, bool clearsChanges) {
  std::lock_guard lock(mu_);
  if (written) {
    facts_.lastBackup = written->file.made;
    facts_.lastFailure.reset();
    facts_.startCheckPending = false;
    if (clearsChanges) facts_.changedSinceBackup = false;
    status_.lastBackup = written->file.made;
    status_.error.clear();
  } else {
    facts_.lastFailure = at;
    status_.error = written.error().message();
  }
}

Result<WrittenBackup> BackupKeeper::backupNow(const BackupJob& job) {
  std::lock_guard writing(writing_);
  const BackupTime now = backupClockNow();
  auto written = writeVerifiedBackup(*job.place.files, job.place.folder, job.place.key, job.source(), now);
  // Called with the record as it stands, so it covers every change so far.
  recordOutcome(written, now, true);
  return written;
}

void BackupKeeper::run() {
  // Saves and requests go first: a backup may take longer, never them.
  platform::lowerThisThreadPriority();
  std::unique_lock lock(mu_);
  // Nothing owed until woken.
  constexpr BackupTime kNever = BackupTime::max();
  BackupTime deadline = kNever;
  for (;;) {
    const auto ready = [&] { return stopping_ || wakeRequested_; };
    if (deadline != kNever) {
      woken_.wait_until(lock, std::chrono::time_point_cast<std::chrono::system_clock::duration>(deadline), ready);
    } else {
      woken_.wait(lock, ready);
    }
    if (stopping_) return;
    wakeRequested_ = false;
    deadline = kNever;

    // The callbacks take the record's lock, which a request holding it may
    // hold while it asks this keeper's status: never call them under mu_.
    lock.unlock();
    std::optional<BackupPlace> place = place_();
    lock.lock();
    if (!place) continue;  // not set up: nothing is owed until it is

    if (!lastBackupRead_ || knownFolder_ != place->folder) {
      lock.unlock();
      auto listed = listBackups(*place->files, place->folder);
      lock.lock();
      knownFolder_ = place->folder;
      lastBackupRead_ = true;
      facts_.lastBackup.reset();
      if (listed && *listed && !(*listed)->empty()) facts_.lastBackup = (*listed)->front().made;
      status_.lastBackup = facts_.lastBackup;
    }

    const BackupTime now = backupClockNow();
    const auto due = nextBackupDue(facts_, now);
    if (!due) {
      // The start's check found a recent enough backup.
      facts_.startCheckPending = false;
      continue;
    }
    if (*due > now) {
      deadline = *due;
      continue;
    }

    // Changes saved while this one is written are owed the next one.
    facts_.changedSinceBackup = false;
    status_.writing = true;
    lock.unlock();
    std::optional<BackupJob> job = job_();
    if (!job) {
      // Nothing stored yet: nothing owed until something is.
      lock.lock();
      status_.writing = false;
      facts_.startCheckPending = false;
      continue;
    }
    Result<WrittenBackup> written = Error("no backup written");
    {
      std::lock_guard writing(writing_);
      written = writeVerifiedBackup(*job->place.files, job->place.folder, job->place.key, job->source(), now);
    }
    // The copy and the file read back are each as large as the workspace:
    // handed back now rather than kept with the process until it is next
    // quiet.
    job.reset();
    platform::releaseUnusedMemory();
    recordOutcome(written, now, false);
    lock.lock();
    status_.writing = false;
    if (!written) facts_.changedSinceBackup = true;
    deadline = nextBackupDue(facts_, backupClockNow()).value_or(kNever);
  }
}

}  // namespace tw
