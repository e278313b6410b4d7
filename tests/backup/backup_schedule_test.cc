// When backups are due and which are kept, on tables of times.

#include <algorithm>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "host/backup/backup_schedule.h"

namespace tw {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Monday 2027-01-04 12:00 UTC.
const BackupTime kNow = BackupTime(sys_days(2027y / January / 4)) + 12h;

// A change is due an hour after the last backup, or now if there is none. A start is due now if
// the last backup is more than a day old or missing. A failure delays whatever is owed until at
// least a minute after it: with a backup 2 h ago and a failure 2 min ago, the hourly rule gives
// kNow - 1h, the retry rule kNow - 1min, and the later one wins.
TEST(BackupScheduleTest, NextBackupDueFollowsChangesStartAndFailures) {
  struct Case {
    const char* name;
    // In order: the last backup, the last failure, whether something changed, and whether this is
    // the start.
    BackupScheduleFacts facts;
    // Empty means nothing is owed. A time may lie in the past, which means the backup is overdue.
    std::optional<BackupTime> due;
  };
  const Case cases[] = {
      {"nothing changed, not at start", {kNow - 5h, std::nullopt, false, false}, std::nullopt},
      {"first change, never backed up", {std::nullopt, std::nullopt, true, false}, kNow},
      {"change, last backup over an hour ago", {kNow - 61min, std::nullopt, true, false}, kNow - 1min},
      {"change, last backup an hour ago to the millisecond", {kNow - 1h, std::nullopt, true, false}, kNow},
      {"change, last backup 10 minutes ago: in 50", {kNow - 10min, std::nullopt, true, false}, kNow + 50min},
      {"start, last backup over a day old", {kNow - 24h - 1s, std::nullopt, false, true}, kNow},
      {"start, last backup exactly a day old", {kNow - 24h, std::nullopt, false, true}, std::nullopt},
      {"start, last backup an hour old", {kNow - 1h, std::nullopt, false, true}, std::nullopt},
      {"start, never backed up", {std::nullopt, std::nullopt, false, true}, kNow},
      {"start with an old backup overrides the hourly wait",
       {kNow - 30h, std::nullopt, true, true}, kNow},
      {"failed 10 s ago: retry 50 s later", {kNow - 2h, kNow - 10s, true, false}, kNow + 50s},
      {"failed 2 min ago: at once", {kNow - 2h, kNow - 2min, true, false}, kNow - 1min},
      {"failed with nothing owed", {kNow - 2h, kNow - 10s, false, false}, std::nullopt},
      {"start check failed: retried", {std::nullopt, kNow - 10s, false, true}, kNow + 50s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nextBackupDue(c.facts, kNow), c.due);
  }
}

// Turns the removal list into the times that survive, oldest first, so that cases can list their
// input in any order.
std::vector<BackupTime> kept(const std::vector<BackupTime>& times, BackupTime now) {
  const std::vector<std::size_t> removed = backupsToRemove(times, now);
  std::vector<BackupTime> left;
  for (std::size_t i = 0; i < times.size(); ++i) {
    // The removal list holds positions in the input, not times, so the index is what is looked up.
    if (std::find(removed.begin(), removed.end(), i) == removed.end()) left.push_back(times[i]);
  }
  std::sort(left.begin(), left.end());
  return left;
}

TEST(BackupScheduleTest, KeepsTheLastDayDailyForAMonthThenWeekly) {
  // Midnight makes calendar days easy to read, while ages count from kNow at noon. So day - 11h is
  // 3 January 13:00, 23 hours old and kept, and day - 13h is 11:00 the same day, 25 hours old and
  // removed because a newer one of that day exists.
  const BackupTime day = BackupTime(sys_days(2027y / January / 4));  // a Monday, 00:00
  struct Case {
    const char* name;
    std::vector<BackupTime> times;
    // Must be written oldest first, as the helper sorts what is left.
    std::vector<BackupTime> kept;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"every one of the last 24 hours",
       {kNow - 1min, kNow - 1h, kNow - 23h, kNow - 23h - 59min},
       {kNow - 23h - 59min, kNow - 23h, kNow - 1h, kNow - 1min}},
      // 2027-01-02: three backups, past a day old; the newest of that day
      // stays.
      {"one a day beyond the last 24 hours",
       {day - 25h, day - 29h, day - 44h, kNow - 1h},
       {day - 25h, kNow - 1h}},
      {"yesterday's newest is within the day: the older ones of yesterday go",
       {day - 11h, day - 13h, kNow - 1h},
       {day - 11h, kNow - 1h}},
      {"a day per day for 30 days",
       {day - 2 * 24h + 3h, day - 2 * 24h + 9h, day - 29 * 24h + 1h, day - 29 * 24h + 2h},
       {day - 29 * 24h + 2h, day - 2 * 24h + 9h}},
      // Weeks run from Monday: 2026-11-23 to 2026-11-29 is one week.
      {"one a week before that",
       {BackupTime(sys_days(2026y / November / 23)) + 1h, BackupTime(sys_days(2026y / November / 25)) + 1h,
        BackupTime(sys_days(2026y / November / 29)) + 23h, BackupTime(sys_days(2026y / November / 30)) + 1h,
        kNow - 1h},
       {BackupTime(sys_days(2026y / November / 29)) + 23h, BackupTime(sys_days(2026y / November / 30)) + 1h,
        kNow - 1h}},
      {"the newest stays whatever its age", {kNow - 400 * 24h, kNow - 401 * 24h}, {kNow - 400 * 24h}},
      {"a clock set back: a backup from the future is kept", {kNow + 2h, kNow - 1h}, {kNow - 1h, kNow + 2h}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kept(c.times, kNow), c.kept);
  }
}

TEST(BackupScheduleTest, NeverMoreThanTwoHundredTheOldestGoFirst) {
  // Every 5 minutes for the last day: 288 backups, all within 24 hours.
  std::vector<BackupTime> times;
  // Newest first, so position i is i * 5 minutes old. The last, at 287 * 5 = 1435 minutes, is
  // still under 24 hours, so only the limit on the number can remove any.
  for (int i = 0; i < 288; ++i) times.push_back(kNow - i * 5min);
  const std::vector<BackupTime> left = kept(times, kNow);
  ASSERT_EQ(left.size(), 200u);
  // Positions 0 to 199 stay; the oldest of them is 995 minutes old.
  EXPECT_EQ(left.front(), kNow - 199 * 5min);
  EXPECT_EQ(left.back(), kNow);

  // 200 exactly: none goes; 201: the oldest.
  times.resize(200);
  EXPECT_TRUE(backupsToRemove(times, kNow).empty());
  times.push_back(kNow - 200 * 5min);
  // The added time is the oldest and sits at position 200, which is the index expected back.
  EXPECT_EQ(backupsToRemove(times, kNow), std::vector<std::size_t>{200});
}

// What stays kept stays kept as days go by: running the rules every hour
// over a year of hourly backups never removes one that a later run would
// have wanted, and leaves about 24 + 30 + the weeks before.
TEST(BackupScheduleTest, AYearOfHourlyBackupsThinsOutAsPromised) {
  std::vector<BackupTime> times;
  const BackupTime start = kNow - 365 * 24h;
  for (BackupTime now = start; now <= kNow; now += 1h) {
    times.push_back(now);
    // The rules run with the simulated time, so each backup ages from the hourly range through the
    // daily to the weekly one.
    const std::vector<std::size_t> removed = backupsToRemove(times, now);
    std::vector<BackupTime> left;
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (std::find(removed.begin(), removed.end(), i) == removed.end()) left.push_back(times[i]);
    }
    // The next run sees only the survivors, as a real folder would, so a backup removed too early
    // cannot come back.
    times = std::move(left);
  }
  std::sort(times.begin(), times.end());
  const auto within = [&](auto age) {
    // The comparison is strict: a backup exactly 24 hours old is not counted in the last day,
    // which leaves the ages 0 to 23 hours, 24 in all.
    return std::count_if(times.begin(), times.end(), [&](BackupTime t) { return kNow - t < age; });
  };
  EXPECT_EQ(within(24h), 24);
  // The daily part is given as a range because calendar days do not line up with limits counted
  // from noon.
  EXPECT_GE(within(30 * 24h), 24 + 28);
  EXPECT_LE(within(30 * 24h), 24 + 30);
  // One a week before the month: about 48 weeks.
  const auto weekly = static_cast<long>(times.size()) - within(30 * 24h);
  // The 335 days before the last 30 are nearly 48 weeks; the margin allows for weeks cut at either
  // end.
  EXPECT_GE(weekly, 46);
  EXPECT_LE(weekly, 49);
  // The bounds above already give at most 24 + 30 + 49 = 103, so the limit of 200 plays no part in
  // this thinning.
  EXPECT_LE(times.size(), 200u);
}

}  // namespace
}  // namespace tw
