#include "host/store/state_store.h"

#include "common/workspace_limits.h"
#include "host/store/sealed_file.h"
#include "platform/platform.h"

namespace tw {

Result<std::filesystem::path> userFile() {
  TW_TRY_ASSIGN(auto base, platform::dataFolderBase());
  return base / "Trackwell" / "secure-state.bin";
}

namespace {

// The file is there but cannot be opened: start can still recover.
Error unreadable(Error error) {
  std::string message = error.message();
  return Error::withCause(std::move(message), ErrorCode::unreadableSavedData, std::move(error));
}

}  // namespace

Result<PersistentRecord> loadStateFile(const std::filesystem::path& path,
                                       platform::FileOps& files) {
  std::string plainBytes;
  {
    std::string sealed;
    TW_TRY_ASSIGN(auto outcome, files.readWhole(path, sealed));
    if (outcome == platform::ReadOutcome::missing) return PersistentRecord{};
    auto plain = openSealedFile(sealed);
    if (!plain) return unreadable(Error::wrap("encrypted saved data cannot be read", plain.error()));
    plainBytes = std::move(*plain);
  }
  auto record = parseRecord(plainBytes);
  if (!record) return unreadable(Error::wrap("invalid saved data", record.error()));
  return record;
}

namespace {

Status checkRecordSize(const RecordPieces& pieces) {
  if (pieces.size() > kMaxRecordBytes) {
    return Error("local database exceeds " + std::to_string(kMaxRecordBytes / 1'048'576) + " MB");
  }
  return {};
}

}  // namespace

Status saveRecord(const PersistentRecord& record, const std::filesystem::path& path,
                  platform::FileOps& files) {
  const RecordPieces pieces = recordPieces(record);
  TW_TRY(checkRecordSize(pieces));
  const auto views = pieces.views();
  return writeSealedFile(files, path, views);
}

Result<platform::ReplacementFile> writeRecordAhead(const PersistentRecord& record, std::string_view state,
                                                   std::int64_t rev, const std::filesystem::path& path,
                                                   platform::FileOps& files) {
  const RecordPieces pieces = recordPieces(record, state, rev);
  TW_TRY(checkRecordSize(pieces));
  const auto views = pieces.views();
  return writeSealedReplacement(files, path, views);
}

namespace {

template <class T>
void swapIfSet(T& stored, std::optional<T>& changed) {
  if (changed) std::swap(stored, *changed);
}

void swapChange(PersistentRecord& record, RecordChange& change) {
  swapIfSet(record.state, change.state);
  swapIfSet(record.rev, change.rev);
  swapIfSet(record.account, change.account);
  swapIfSet(record.acked, change.acked);
  swapIfSet(record.backup, change.backup);
}

}  // namespace

Status commitWrittenChange(PersistentRecord& record, RecordChange change, platform::ReplacementFile& written,
                           std::unique_ptr<platform::HeldFile>* replaced) {
  // Memory keeps the stored form, which escapes some characters the text
  // written did not: held, it must still fit the record any later save
  // writes from memory.
  if (change.state) {
    TW_TRY(checkRecordSize(recordPieces(record, *change.state, change.rev.value_or(record.rev))));
  }
  TW_TRY(written.putInPlace(replaced));
  swapChange(record, change);
  return {};
}

Status commitChange(PersistentRecord& record, RecordChange change,
                    const std::filesystem::path& path, platform::FileOps& files) {
  swapChange(record, change);
  Status saved = saveRecord(record, path, files);
  // The change now holds the old values: swapping again restores them.
  if (!saved) swapChange(record, change);
  return saved;
}

}  // namespace tw
