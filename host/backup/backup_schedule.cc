#include "host/backup/backup_schedule.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace tw {

std::optional<BackupTime> nextBackupDue(const BackupScheduleFacts& facts, BackupTime now) {
  std::optional<BackupTime> due;
  if (facts.changedSinceBackup) due = facts.lastBackup ? *facts.lastBackup + kBackupChangeInterval : now;
  if (facts.startCheckPending && (!facts.lastBackup || now - *facts.lastBackup > kBackupStartAge)) due = now;
  if (!due) return std::nullopt;
  if (facts.lastFailure) due = std::max(*due, *facts.lastFailure + kBackupRetryInterval);
  return due;
}

namespace {

// Calendar days and weeks (from Monday) in UTC: a backup stays in the day
// it was made in however time goes on, so what is kept never shifts.
long long dayOf(BackupTime time) {
  return std::chrono::floor<std::chrono::days>(time).time_since_epoch().count();
}

long long weekOf(BackupTime time) {
  // 1970-01-01 was a Thursday, three days after a Monday.
  const long long day = dayOf(time) + 3;
  return day >= 0 ? day / 7 : (day - 6) / 7;
}

}  // namespace

std::vector<std::size_t> backupsToRemove(std::span<const BackupTime> times, BackupTime now) {
  // Newest first.
  std::vector<std::size_t> order(times.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] > times[b]; });

  std::vector<bool> keep(times.size(), false);
  std::map<long long, bool> dayTaken;
  std::map<long long, bool> weekTaken;
  for (std::size_t position = 0; position < order.size(); ++position) {
    const std::size_t i = order[position];
    const auto age = now - times[i];
    // The newest of a day or week comes first here, so it is the one kept.
    const bool newestOfDay = !dayTaken[dayOf(times[i])];
    const bool newestOfWeek = !weekTaken[weekOf(times[i])];
    dayTaken[dayOf(times[i])] = true;
    weekTaken[weekOf(times[i])] = true;
    if (position == 0 || age < kKeepAllFor) {
      keep[i] = true;
    } else if (age < kKeepDailyFor) {
      keep[i] = newestOfDay;
    } else {
      keep[i] = newestOfWeek;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i : order) {
    if (!keep[i]) continue;
    if (++kept > kMaxKeptBackups) keep[i] = false;
  }
  std::vector<std::size_t> removed;
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (!keep[i]) removed.push_back(i);
  }
  return removed;
}

}  // namespace tw
