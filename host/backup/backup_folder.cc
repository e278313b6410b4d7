/*
 * Keeps a folder of backups whose file names carry the time they were made. Writing one clears
 * leftovers, picks a free name, seals the workspace into a replacement file, then reads that file
 * back from the folder and opens it with the same key. Only after the content matches are older
 * backups thinned out, so a failed write costs none of them. Names are the only index:
 * backupFileName and backupTimeOfName must stay exact inverses, or listing and thinning lose sight
 * of files.
 */
#include "host/backup/backup_folder.h"

#include <algorithm>
#include <cstdio>

#include "common/path_text.h"
#include "common/version.h"
#include "host/store/app_state.h"
#include "host/text/rfc3339_time.h"

namespace tw {
namespace {

// The prefix and suffix are repeated in the format string of backupFileName and have to change
// together with it.
constexpr std::string_view kNamePrefix = "trackwell-";
constexpr std::string_view kNameSuffix = ".twbackup";
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string folderText(const std::filesystem::path& folder) { return utf8Text(folder); }

Error folderMissing(const std::filesystem::path& folder) {
  return Error("The backup folder " + folderText(folder) +
               " cannot be found. Backups resume once it is back.");
}

}  // namespace

// Zero-padded fields from year to millisecond make names sort by time; 7:08:09 and 12 ms becomes
// T07-08-09.012Z. Dashes stand in for colons, which Windows does not allow in file names.
std::string backupFileName(BackupTime made) {
  const auto day = std::chrono::floor<std::chrono::days>(made);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{made - day};
  // A name with a four-digit year takes 10 + 24 + 9 = 43 characters, so it fits.
  char name[64];
  std::snprintf(name, sizeof name, "trackwell-%04d-%02u-%02uT%02d-%02d-%02d.%03dZ.twbackup",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
                static_cast<int>(clock.subseconds().count()));
  return name;
}

std::optional<BackupTime> backupTimeOfName(std::string_view name) {
  if (!name.starts_with(kNamePrefix) || !name.ends_with(kNameSuffix)) return std::nullopt;
  // The prefix holds no dot and the suffix starts with one, so the two cannot overlap and the
  // subtraction cannot wrap.
  const std::string_view stamp = name.substr(kNamePrefix.size(), name.size() - kNamePrefix.size() - kNameSuffix.size());
  // YYYY-MM-DDTHH-MM-SS.mmmZ
  constexpr std::string_view kShape = "dddd-dd-ddTdd-dd-dd.dddZ";
  if (stamp.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    // A d in the shape stands for one digit; every other character must match as it is.
    if (kShape[i] == 'd' ? !digit : stamp[i] != kShape[i]) return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (stamp[i] - '0');
    return value;
  };
  const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                         std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                         std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  // date.ok() refuses a month 13 or a 30 February, which have the right shape. Milliseconds need
  // no test, as three digits end at 999.
  if (!date.ok() || number(11, 2) > 23 || number(14, 2) > 59 || number(17, 2) > 59) return std::nullopt;
  return BackupTime(std::chrono::sys_days(date)) + std::chrono::hours(number(11, 2)) +
         std::chrono::minutes(number(14, 2)) + std::chrono::seconds(number(17, 2)) +
         std::chrono::milliseconds(number(20, 3));
}

// Three outcomes to tell apart: an error when the folder cannot be listed, an empty optional when
// it is missing, and a list, possibly empty, when it is there. Files with other names are left
// out, so they are never thinned out either.
Result<std::optional<std::vector<BackupFileInfo>>> listBackups(platform::FileOps& files,
                                                               const std::filesystem::path& folder) {
  std::vector<platform::FolderEntry> entries;
  TW_TRY_ASSIGN(auto outcome, files.listFolder(folder, entries));
  if (outcome == platform::ReadOutcome::missing) return std::optional<std::vector<BackupFileInfo>>();
  std::vector<BackupFileInfo> backups;
  for (const auto& entry : entries) {
    if (!entry.isFile) continue;
    auto made = backupTimeOfName(entry.name);
    if (!made) continue;
    backups.push_back({entry.name, *made, entry.sizeBytes});
  }
  // Newest first; writeVerifiedBackup passes the times on in this order and uses the indices it
  // gets back on the same list.
  std::sort(backups.begin(), backups.end(),
            [](const BackupFileInfo& a, const BackupFileInfo& b) { return a.made > b.made; });
  return std::optional<std::vector<BackupFileInfo>>(std::move(backups));
}

BackupSummary summarize(std::string_view state, std::int64_t rev, BackupTime now) {
  BackupSummary summary;
  summary.created = rfc3339Utc(std::chrono::time_point_cast<std::chrono::system_clock::duration>(now));
  summary.version = std::string(kProductVersion);
  summary.rev = rev;
  // A workspace the server accepted always reads; one that does not
  // (none stored yet) counts nothing.
  if (auto view = parseAppState(state)) {
    // A list absent from the workspace counts as 0, like an empty one.
    summary.songs = view->songs ? view->songs->size() : 0;
    summary.playlists = view->playlists ? view->playlists->size() : 0;
    summary.entries = view->entries ? view->entries->size() : 0;
  }
  return summary;
}

// Returns success only for a backup that was read back and compared. Trouble with clearing
// leftovers or removing older backups does not fail the call.
Result<WrittenBackup> writeVerifiedBackup(platform::FileOps& files, const std::filesystem::path& folder,
                                          const BackupKey& key, const BackupSource& source, BackupTime now) {
  std::vector<platform::FolderEntry> entries;
  auto listed = files.listFolder(folder, entries);
  if (!listed) return Error::wrap("The backup folder " + folderText(folder) + " cannot be read", listed.error());
  if (*listed == platform::ReadOutcome::missing) return folderMissing(folder);

  // A write cut off (the program killed, the PC off) leaves its temporary
  // file; it never counted, and goes now.
  BackupTime made = now;
  // Only a temporary file whose name without .tmp is a full backup name is removed; any other .tmp
  // file in the folder is left alone. A failed removal is ignored, as it does not stand in the way
  // of the new backup.
  for (const auto& entry : entries) {
    std::string_view name = entry.name;
    if (name.ends_with(kTemporarySuffix) &&
        backupTimeOfName(name.substr(0, name.size() - kTemporarySuffix.size()))) {
      (void)files.remove(folder / pathFromUtf8(name));
    }
  }
  // Two backups within one millisecond (a restore right after a backup)
  // must not share a name.
  for (bool taken = true; taken;) {
    // Steps on by a millisecond until the name is free: with .123 and .124 taken, the backup
    // becomes .125.
    taken = std::any_of(entries.begin(), entries.end(),
                        [&](const platform::FolderEntry& e) { return e.name == backupFileName(made); });
    if (taken) made += std::chrono::milliseconds(1);
  }

  WrittenBackup written;
  // Uses made, not now, so the time in the summary agrees with the one in the file name.
  written.summary = summarize(source.state, source.rev, made);
  written.file.name = backupFileName(made);
  written.file.made = made;
  const std::filesystem::path path = folder / pathFromUtf8(written.file.name);
  // A named variable because acked is a reference that may point to it until the comparison at the
  // end.
  const std::optional<std::vector<std::string>> noAcked;
  const auto& acked = source.acked ? *source.acked : noAcked;

  std::uint64_t size = 0;
  auto replacement = platform::ReplacementFile::write(files, path, [&](platform::WritableFile& file) {
    return sealBackup(key, written.summary, source.state, acked, [&](std::string_view bytes) {
      // Adds up what the sealing emits: the 98 header bytes, then each chunk's plain bytes plus 4
      // for the length and 17 of overhead.
      size += bytes.size();
      return file.write(bytes);
    });
  });
  if (!replacement) {
    return Error::wrap("The backup could not be written to " + folderText(folder), replacement.error());
  }
  if (Status placed = replacement->putInPlace(); !placed) {
    return Error::wrap("The backup could not be written to " + folderText(folder), placed.error());
  }
  written.file.sizeBytes = size;

  // It counts only once it opens again, exactly as written.
  const auto discard = [&](Error cause) {
    (void)files.remove(path);
    return Error::wrap("The backup written to " + folderText(folder) + " did not read back and was removed",
                       std::move(cause));
  };
  {
    std::string bytes;
    // Reads through the file system, so the check covers what the folder gives back and not what
    // was in memory.
    auto read = files.readWhole(path, bytes);
    if (!read) return discard(read.error());
    if (*read == platform::ReadOutcome::missing) return discard(Error("the file is gone"));
    auto opened = openBackup(bytes, key);
    if (!opened) return discard(opened.error());
    // Opening returns the state compacted, so source.state must already be in compact form;
    // otherwise a sound backup would be discarded here.
    if (opened->content.state != source.state || opened->content.acked != acked) {
      return discard(Error("the content differs from the workspace"));
    }
  }

  // Older backups go only now that a newer one stands verified.
  auto kept = listBackups(files, folder);
  // If the folder cannot be listed now, thinning is skipped and the new backup still counts.
  if (kept && *kept) {
    std::vector<BackupTime> times;
    for (const auto& backup : **kept) times.push_back(backup.made);
    // times is filled in the order of kept, so each index names the same backup in both.
    for (std::size_t i : backupsToRemove(times, now)) {
      // The new backup stays even if the selection picks it, for example after its time was moved
      // past now.
      if ((**kept)[i].name == written.file.name) continue;
      // Only removals that worked are counted; a file that could not be removed stays listed and
      // can be picked again by a later backup.
      if (files.remove(folder / pathFromUtf8((**kept)[i].name))) ++written.removed;
    }
  }
  return written;
}

}  // namespace tw
