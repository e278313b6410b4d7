/*
 * Keeps one record in memory and in a sealed file on disk, and decides which of the two changes
 * first. Loading unseals the bytes and parses them; saving turns the record into pieces, checks
 * their total size and seals them. A save can also be prepared early, by writeRecordAhead or by
 * ArrivingRecordFile, and commitWrittenChange then puts the prepared file in place.
 * ArrivingRecordFile splits the work between its owner and a writing thread, which meet in a
 * Shared block under one mutex: the owner announces body bytes, the thread pulls them through
 * next, and finish or giveUp ends the exchange.
 */
#include "host/store/state_store.h"

#include <condition_variable>
#include <mutex>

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
  // Taken before the error is moved into the new one as its cause.
  std::string message = error.message();
  return Error::withCause(std::move(message), ErrorCode::unreadableSavedData, std::move(error));
}

}  // namespace

Result<PersistentRecord> loadStateFile(const std::filesystem::path& path,
                                       platform::FileOps& files) {
  std::string plainBytes;
  {
    // Scoped so that the sealed bytes are freed before parsing builds the record from the plain
    // ones.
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
  // A record of exactly kMaxRecordBytes still passes.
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
  // The old value stays behind in `changed`, so a second swap undoes the first. For the doubly
  // optional fields, a set outer value with an empty inner one clears what is stored.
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
  // The file goes first and memory last: a failure here returns with the record untouched.
  TW_TRY(written.putInPlace(replaced));
  swapChange(record, change);
  return {};
}

struct ArrivingRecordFile::Shared final : SealSource {
  Shared(platform::FileOps& files, std::filesystem::path path) : files(files), path(std::move(path)) {}

  // Called by the sealing, on the writing thread. Giving up wins over finishing. When finishing,
  // the rest of the state goes out first and the tail on the following call, which alone reports
  // completion. The views are read after the lock is released, so the bytes behind them must stay
  // put until `done`.
  Status next(std::string_view& bytes, bool& complete) override {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return givenUp || finishing || enoughToSeal(); });
    if (givenUp) return Error("the save was given up");
    if (finishing) {
      if (given < stateEnd) {
        bytes = body.substr(given, stateEnd - given);
        given = stateEnd;
        complete = false;
      } else {
        bytes = tail;
        complete = true;
      }
      return {};
    }
    // Cannot underflow, since the wait ended on enoughToSeal. With 64 bytes held back and 200,064
    // arrived, `until` is 200,000, and everything from `given` up to there goes out at once.
    const std::size_t until = body.size() - kHeldBackBytes;
    bytes = body.substr(given, until - given);
    given = until;
    complete = false;
    return {};
  }

  // A whole chunk beyond what was handed over, short of the bytes held
  // back: waking the sealing for less only costs the connection's thread.
  bool enoughToSeal() const { return body.size() >= given + kHeldBackBytes + kSealChunkBytes; }

  platform::FileOps& files;
  const std::filesystem::path path;
  std::mutex mu;
  std::condition_variable changed;
  // Not owned: it points into the caller's buffer.
  std::string_view body;
  // Body bytes handed to the sealing.
  std::size_t given = 0;
  bool started = false;
  // The writing has ended, or must never begin.
  bool done = false;
  bool givenUp = false;
  bool finishing = false;
  // This and `tail` are set before the writer can see `finishing`.
  std::size_t stateEnd = 0;
  std::string tail;
  std::optional<Result<platform::ReplacementFile>> written;
};

namespace {

// Beside the ordinary ".tmp", which a save written meanwhile uses.
constexpr std::string_view kArrivingSuffix = ".arriving.tmp";

}  // namespace

ArrivingRecordFile::ArrivingRecordFile(platform::FileOps& files, std::filesystem::path path)
    : shared_(std::make_shared<Shared>(files, std::move(path))) {}

ArrivingRecordFile::~ArrivingRecordFile() { giveUp(); }

void ArrivingRecordFile::giveUp() {
  std::unique_lock lock(shared_->mu);
  shared_->givenUp = true;
  shared_->changed.notify_all();
  shared_->changed.wait(lock, [&] { return !shared_->started || shared_->done; });
  // Never started: it must not start once this is gone.
  shared_->done = true;
  // The writer no longer touches `written` once `done` is set, so the file is removed without
  // holding the lock.
  lock.unlock();
  // A file written but never put in place goes here.
  shared_->written.reset();
}

std::function<void()> ArrivingRecordFile::writing() {
  // The copied pointer keeps the shared block alive even if the owner goes first.
  return [held = shared_] {
    Shared& shared = *held;
    {
      std::lock_guard lock(shared.mu);
      if (shared.givenUp || shared.done) return;
      shared.started = true;
    }
    // Runs unlocked, because next takes the same mutex.
    Result<platform::ReplacementFile> written =
        writeSealedReplacement(shared.files, shared.path, shared, kArrivingSuffix);
    std::lock_guard lock(shared.mu);
    shared.written.emplace(std::move(written));
    shared.done = true;
    shared.changed.notify_all();
  };
}

void ArrivingRecordFile::arrived(std::string_view body) {
  std::lock_guard lock(shared_->mu);
  // Wakes the writer just when the threshold is crossed; if it was already passed, the writer's
  // wait condition holds anyway.
  const bool couldSeal = shared_->enoughToSeal();
  shared_->body = body;
  if (!couldSeal && shared_->enoughToSeal()) shared_->changed.notify_all();
}

Result<platform::ReplacementFile> ArrivingRecordFile::finish(const PersistentRecord& record, std::string_view state,
                                                             std::int64_t rev) {
  Shared& shared = *shared_;
  RecordPieces pieces = recordPieces(record, state, rev);
  std::unique_lock lock(shared.mu);
  const std::string_view body = shared.body;
  const bool fits = checkRecordSize(pieces).ok();
  // Compares addresses, not just text: the state must sit in the body directly after the head. For
  // {"state":{},"rev":7} with a 9-byte head, the state starts at offset 9 and ends at 11.
  const bool beginsRecord = body.starts_with(pieces.head) && state.data() == body.data() + pieces.head.size() &&
                            pieces.head.size() + state.size() <= body.size();
  const std::size_t stateEnd = pieces.head.size() + state.size();
  // Sealed bytes cannot be taken back: with 100,010 handed over and the state ending at 100,000,
  // ten foreign bytes are already in the file.
  if (!fits || !beginsRecord || stateEnd < shared.given || shared.givenUp) {
    shared.givenUp = true;
    shared.changed.notify_all();
    shared.changed.wait(lock, [&] { return !shared.started || shared.done; });
    shared.done = true;
    return Error("the file written while the save arrived cannot hold it");
  }
  shared.finishing = true;
  shared.stateEnd = stateEnd;
  shared.tail = std::move(pieces.tail);
  shared.changed.notify_all();
  // Waits for `done` alone, so the writing must be running or still due to run; one that starts
  // late finds `finishing` set and hands over everything from `given` on.
  shared.changed.wait(lock, [&] { return shared.done; });
  // Empty when an earlier finish already took the file.
  if (!shared.written) return Error("the file written while the save arrived is not there");
  Result<platform::ReplacementFile> written = std::move(*shared.written);
  // A moved-from optional still counts as set, so it is cleared explicitly.
  shared.written.reset();
  return written;
}

Status commitChange(PersistentRecord& record, RecordChange change,
                    const std::filesystem::path& path, platform::FileOps& files) {
  // Swapped before saving, because saveRecord writes from the record itself.
  swapChange(record, change);
  Status saved = saveRecord(record, path, files);
  // The change now holds the old values: swapping again restores them.
  if (!saved) swapChange(record, change);
  return saved;
}

}  // namespace tw
