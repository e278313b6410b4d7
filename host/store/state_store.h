#pragma once
// The secure state file: where it lives, how it is read at start and how it
// is replaced whole on every save.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/workspace_limits.h"
#include "host/store/persistent_record.h"
#include "platform/file_ops.h"

namespace tw {

// <data folder base>/Trackwell/secure-state.bin
Result<std::filesystem::path> userFile();

// The record in the file; the empty record when there is no file yet.
// Errors: the read error unchanged, "encrypted saved data cannot be read: …",
// "invalid saved data: …" (these two with code unreadableSavedData). The
// file is never changed.
Result<PersistentRecord> loadStateFile(const std::filesystem::path& path,
                                       platform::FileOps& files);

// Writes the record to `path` through a temporary file and a rename, so the
// file on disk is always the old or the new complete record.
Status saveRecord(const PersistentRecord& record, const std::filesystem::path& path,
                  platform::FileOps& files);

// What one request changes in the record: every field that is set replaces
// the stored one.
struct RecordChange {
  std::optional<std::string> state;
  std::optional<std::int64_t> rev;
  std::optional<AccountInfo> account;
  std::optional<std::optional<std::vector<std::string>>> acked;
  std::optional<std::optional<BackupSettings>> backup;
};

// Swaps the change into `record` and saves it; when the save fails, the old
// values are swapped back, so memory and file never disagree. Nothing is
// copied: a workspace of several MiB moves in and out.
Status commitChange(PersistentRecord& record, RecordChange change,
                    const std::filesystem::path& path, platform::FileOps& files);

// The record with `state` and `rev` in place of its own, sealed and
// flushed beside the file but not yet put in place, so a save can be
// written while its request is still being checked. `state` may be any
// JSON text of the value memory will hold: a load compacts it into the
// stored form. Errors as saveRecord's.
Result<platform::ReplacementFile> writeRecordAhead(const PersistentRecord& record, std::string_view state,
                                                   std::int64_t rev, const std::filesystem::path& path,
                                                   platform::FileOps& files);

// Puts `written` in place, then swaps the change into `record`; the change
// must hold the state and revision `written` was made with. Refused, as
// saveRecord refuses it, when the changed record would be too large to
// save. On failure the record and the file are both as they were. The
// file it replaced is handed to `replaced` as putInPlace hands it.
Status commitWrittenChange(PersistentRecord& record, RecordChange change, platform::ReplacementFile& written,
                           std::unique_ptr<platform::HeldFile>* replaced = nullptr);

// A save's file sealed and written while its request's body is still
// arriving, by `writeWhileArriving` on a thread of its own: the body's bytes
// are sealed as they come, but for the last few, which in a save as the page
// sends it, {"state":…,"rev":N}, follow the workspace; `finish` then seals
// the rest of the record. The record begins as the body does, so what was
// sealed is the record's own start whenever the workspace lies in the body
// right after it. Under a temporary name of its own, so a save written the
// ordinary way meanwhile never meets it; removed unless put in place.
class ArrivingRecordFile {
 public:
  ArrivingRecordFile(platform::FileOps& files, std::filesystem::path path);
  // Gives up whatever is not finished and waits until nothing reads the
  // body any more.
  ~ArrivingRecordFile();
  ArrivingRecordFile(const ArrivingRecordFile&) = delete;
  ArrivingRecordFile& operator=(const ArrivingRecordFile&) = delete;

  // The writing, until finished or given up, to run on a thread of its
  // own, which waits for the body's bytes all the while. Run after this is
  // gone, it does nothing.
  std::function<void()> writing();

  // The body as far as it has arrived. Its bytes never move, and stay until
  // `finish` returns or this goes.
  void arrived(std::string_view body);

  // Stops the writing where it is, removes what it wrote and waits until
  // nothing reads the body any more.
  void giveUp();

  // The record with `state`, which lies in the body, and `rev` in place of
  // its own, written and flushed as writeRecordAhead writes it; an error
  // when the bytes sealed so far cannot begin it, or the writing failed.
  // Either way nothing is written any more after it returns.
  Result<platform::ReplacementFile> finish(const PersistentRecord& record, std::string_view state,
                                           std::int64_t rev);

  // The bytes at the end of a body that are never sealed before `finish`
  // says where the workspace ends.
  static constexpr std::size_t kHeldBackBytes = 64;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tw
