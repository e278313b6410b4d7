// Loading and saving the real encrypted state file.

#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/path_text.h"
#include "host/api/app.h"
#include "common/workspace_limits.h"
#include "host/store/persistent_record.h"
#include "host/store/sealed_file.h"
#include "host/store/state_store.h"
#include "platform/platform.h"
#include "tests/support/failing_file_ops.h"
#include "tests/support/host_fixtures.h"

namespace tw::testing {
namespace {

// Replaces whatever the file held. The stream is a temporary that is destroyed at the end of its
// statement, so the bytes are written out before the caller goes on to read or load the file.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch
// in the comparisons and not as an error of its own.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes one protected blob over the whole text, not the chunked form that saveRecord writes. The
// function returns a value, so it cannot use ASSERT; a failed protection is recorded and an empty
// string goes on.
std::string sealed(const std::string& plain) {
  auto bytes = platform::protectBytes(plain, platform::Direction::protect);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : std::string();
}

// A state file that is there but cannot be opened no longer stops the
// start: it is moved aside with its bytes as they were, and the start goes
// on with an empty record and says what happened.
TEST(StateStoreTest, UnreadableFileIsMovedAsideUntouchedAndTheStartRecovers) {
  struct Case {
    std::string name, bytes, messagePrefix;
  };
  // The sealed key of a real file, marked as kept in the system keyring,
  // which no test can reach: a lost keyring.
  std::string keyGone;
  {
    TempHome home;
    auto app = newApp();
    ASSERT_TRUE(app.ok());
    (*app)->data.state = R"({"songs":[],"playlists":[],"entries":[]})";
    ASSERT_TRUE(saveRecord((*app)->data, (*app)->path, *(*app)->files).ok());
    keyGone = readFile(home.stateFile());
    ASSERT_GT(keyGone.size(), 14u);
    keyGone[13] = 1;  // after "TWSTATE\x02", the key's length and its scheme byte
  }
  const Case cases[] = {
      {"empty file", "", "encrypted saved data cannot be read: empty data"},
      {"not sealed", "plain text that was never protected", "encrypted saved data cannot be read: "},
      {"sealed but not the record", sealed("not json"), "invalid saved data: "},
      {"sealed record of the wrong shape", sealed(R"({"rev":"one"})"), "invalid saved data: "},
      {"its key gone", keyGone, "encrypted saved data cannot be read: the system keyring is not available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    writeFile(home.stateFile(), c.bytes);
    auto before = std::filesystem::last_write_time(home.stateFile());
    auto app = newApp();
    ASSERT_TRUE(app.ok()) << app.error().message();
    ASSERT_TRUE((*app)->recovery.has_value());
    EXPECT_EQ((*app)->recovery->reason.rfind(c.messagePrefix, 0), 0u) << (*app)->recovery->reason;
    EXPECT_EQ((*app)->data, PersistentRecord{});
    EXPECT_FALSE(std::filesystem::exists(home.stateFile()));
    const std::filesystem::path moved = pathFromUtf8((*app)->recovery->movedTo);
    EXPECT_EQ(moved.parent_path(), home.stateFile().parent_path());
    EXPECT_EQ(readFile(moved), c.bytes);
    EXPECT_EQ(std::filesystem::last_write_time(moved), before);

    // A second unreadable file never takes the first one's place.
    writeFile(home.stateFile(), "damaged again");
    auto again = newApp();
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE((*again)->recovery.has_value());
    EXPECT_NE((*again)->recovery->movedTo, (*app)->recovery->movedTo);
    EXPECT_EQ(readFile(moved), c.bytes);
    EXPECT_EQ(readFile(pathFromUtf8((*again)->recovery->movedTo)), "damaged again");
  }
}

TEST(StateStoreTest, RecordAtItsLimitIsSavedAndOneByteMoreRefused) {
  TempHome home;
  auto app = newApp();
  ASSERT_TRUE(app.ok());
  App& a = **app;
  const std::string frame = encodeRecord(PersistentRecord{"\"\"", 0, {}, std::nullopt, std::nullopt});
  auto stateOfRecordSize = [&](std::size_t size) {
    return "\"" + std::string(size - frame.size(), 'x') + "\"";
  };

  a.data.state = stateOfRecordSize(kMaxRecordBytes);
  ASSERT_EQ(encodeRecord(a.data).size(), kMaxRecordBytes);
  ASSERT_TRUE(saveRecord(a.data, a.path, *a.files).ok());
  const std::string saved = readFile(home.stateFile());
  // The save made the folder, for the owner only.
  EXPECT_EQ(std::filesystem::status(home.stateFile().parent_path()).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  a.data.state = stateOfRecordSize(kMaxRecordBytes + 1);
  Status refused = saveRecord(a.data, a.path, *a.files);
  ASSERT_FALSE(refused.ok());
  // The largest workspace, with room for the account and the acknowledged
  // inbox ids, in whole MiB.
  ASSERT_EQ(kMaxRecordBytes % 1'048'576, 0u);
  EXPECT_EQ(refused.error().message(),
            "local database exceeds " + std::to_string(kMaxRecordBytes / 1'048'576) + " MB");
  EXPECT_EQ(readFile(home.stateFile()), saved);
}

// A record written ahead goes in place only on commit, and only when the
// record memory would then hold still fits a save: its state may be longer
// than the text written (escapes).
TEST(StateStoreTest, ARecordWrittenAheadIsKeptOnlyWhenCommitted) {
  TempHome home;
  const std::filesystem::path path = home.stateFile();
  PersistentRecord record;
  record.state = R"({"songs":[]})";
  record.rev = 1;
  ASSERT_TRUE(saveRecord(record, path, platform::systemFileOps()).ok());
  const std::string fileBefore = readFile(path);
  const std::string temporary = path.string() + ".tmp";
  const std::string sent = R"({ "songs" : ["R&B"] })";
  const auto changeTo = [](std::string state) {
    RecordChange change;
    change.state = std::move(state);
    change.rev = 2;
    return change;
  };

  {
    auto dropped = writeRecordAhead(record, sent, 2, path, platform::systemFileOps());
    ASSERT_TRUE(dropped.ok()) << dropped.error().message();
    EXPECT_TRUE(std::filesystem::exists(temporary));
  }
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_EQ(readFile(path), fileBefore);

  {
    const std::string frame = encodeRecord(PersistentRecord{"\"\"", 2, {}, std::nullopt, std::nullopt});
    const std::string overLimit = "\"" + std::string(kMaxRecordBytes + 1 - frame.size(), 'x') + "\"";
    auto tooLarge = writeRecordAhead(record, sent, 2, path, platform::systemFileOps());
    ASSERT_TRUE(tooLarge.ok());
    Status refused = commitWrittenChange(record, changeTo(overLimit), *tooLarge);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "local database exceeds " + std::to_string(kMaxRecordBytes / 1'048'576) + " MB");
  }
  EXPECT_EQ(record.rev, 1);
  EXPECT_EQ(readFile(path), fileBefore);
  EXPECT_FALSE(std::filesystem::exists(temporary));

  auto written = writeRecordAhead(record, sent, 2, path, platform::systemFileOps());
  ASSERT_TRUE(written.ok());
  ASSERT_TRUE(commitWrittenChange(record, changeTo(R"({"songs":["R\u0026B"]})"), *written).ok());
  EXPECT_EQ(record.rev, 2);
  EXPECT_FALSE(std::filesystem::exists(temporary));
  // The text as sent is what the file holds; read back, it is the stored form.
  auto reloaded = loadStateFile(path, platform::systemFileOps());
  ASSERT_TRUE(reloaded.ok()) << reloaded.error().message();
  EXPECT_EQ(reloaded->state, R"({"songs":["R\u0026B"]})");
  EXPECT_EQ(reloaded->rev, 2);
}

// A body handed to an arriving file in random pieces from another thread,
// as a connection reads it, while the writing runs on a thread of its own.
class ArrivingBody {
 public:
  ArrivingBody(ArrivingRecordFile& file, std::string body, unsigned seed, std::size_t until = std::string::npos)
      : file_(file), body_(std::move(body)), writing_(file.writing()) {
    writingThread_ = std::thread([this] { writing_(); });
    feeding_ = std::thread([this, seed, until] {
      std::mt19937 random(seed);
      const std::size_t end = std::min(until, body_.size());
      for (std::size_t at = 0; at < end;) {
        at = std::min(end, at + 1 + random() % 100'000);
        file_.arrived(std::string_view(body_).substr(0, at));
      }
    });
  }
  ~ArrivingBody() {
    join();
    file_.giveUp();
    waitForWriting();
  }
  // Waits until every piece has arrived.
  void join() {
    if (feeding_.joinable()) feeding_.join();
  }
  void waitForWriting() {
    if (writingThread_.joinable()) writingThread_.join();
  }
  const std::string& body() const { return body_; }
  // The workspace where the page puts it, {"state":…,"rev":N}.
  std::string_view state() const {
    const std::string_view body = body_;
    return body.substr(9, body.rfind(",\"rev\":") - 9);
  }

 private:
  ArrivingRecordFile& file_;
  std::string body_;
  std::function<void()> writing_;
  std::thread writingThread_;
  std::thread feeding_;
};

std::string pattern(std::size_t size) {
  std::string text(size, 'x');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  return text;
}

// Whatever pieces the body arrives in, the file is the record writeRecordAhead
// writes: the workspace as sent between the record's own head and tail.
TEST(StateStoreTest, AFileWrittenWhileTheBodyArrivesHoldsTheRecord) {
  TempHome home;
  const std::filesystem::path path = home.stateFile();
  PersistentRecord record;
  record.rev = 6;
  record.account = {"https://service.test", "tw_token", "Ana"};
  record.acked = std::vector<std::string>{"e1"};
  const std::size_t sizes[] = {0, 10, ArrivingRecordFile::kHeldBackBytes, kSealChunkBytes - 9,
                               kSealChunkBytes, 3 * kSealChunkBytes + 5};
  unsigned seed = 1;
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string state = "\"" + pattern(size) + "\"";
    std::optional<Result<platform::ReplacementFile>> finished;
    {
      ArrivingRecordFile file(platform::systemFileOps(), path);
      ArrivingBody arriving(file, "{\"state\":" + state + ",\"rev\":6}", seed++);
      arriving.join();
      finished.emplace(file.finish(record, arriving.state(), 7));
      arriving.waitForWriting();
      ASSERT_TRUE(finished->ok()) << finished->error().message();
      EXPECT_TRUE(std::filesystem::exists(path.string() + ".arriving.tmp"));
    }
    // Finished, the file outlives what wrote it until it is put in place.
    EXPECT_TRUE(std::filesystem::exists(path.string() + ".arriving.tmp"));
    ASSERT_TRUE((*finished)->putInPlace().ok());
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".arriving.tmp"));
    auto opened = openSealedFile(readFile(path));
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    const RecordPieces pieces = recordPieces(record, state, 7);
    EXPECT_TRUE(*opened == pieces.head + state + pieces.tail);
  }
}

// What cannot be the record is never put in place: the file is removed and
// the one in place keeps its bytes; the writing stops either way.
TEST(StateStoreTest, AnArrivingFileThatCannotHoldTheSaveLeavesNothing) {
  TempHome home;
  const std::filesystem::path path = home.stateFile();
  PersistentRecord record;
  ASSERT_TRUE(saveRecord(record, path, platform::systemFileOps()).ok());
  std::string before = readFile(path);
  const std::string large = "\"" + pattern(2 * kSealChunkBytes) + "\"";
  struct Case {
    std::string name;
    std::string body;
    // Where the workspace lies in the body; npos: given up unfinished.
    std::size_t stateAt;
    std::size_t stateSize;
  };
  const std::string spaced = "{ \"state\":" + large + ",\"rev\":0}";
  const Case cases[] = {
      {"the workspace elsewhere than after the head", spaced, 10, large.size()},
      {"given up before it was finished", "{\"state\":" + large + ",\"rev\":0}", std::string::npos, 0},
  };
  unsigned seed = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ArrivingRecordFile file(platform::systemFileOps(), path);
      ArrivingBody arriving(file, c.body, seed++);
      arriving.join();
      if (c.stateAt != std::string::npos) {
        auto finished = file.finish(record, std::string_view(arriving.body()).substr(c.stateAt, c.stateSize), 1);
        EXPECT_FALSE(finished.ok());
      }
    }
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".arriving.tmp"));
    EXPECT_EQ(readFile(path), before);
  }
  {
    // More after the workspace than is held back: once the writing sealed
    // past the workspace's end it is refused; if not yet, the file holds
    // the record and nothing of what followed.
    SCOPED_TRACE("more after the workspace than is held back");
    const std::string padded =
        "{\"state\":" + large + ",\"rev\":0,\"pad\":\"" + std::string(2 * kSealChunkBytes, ' ') + "\"}";
    ArrivingRecordFile file(platform::systemFileOps(), path);
    ArrivingBody arriving(file, padded, seed++);
    arriving.join();
    // Time for the writing to seal what arrived, so the refusal is what
    // this sees nearly always; either answer must be right.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto finished = file.finish(record, std::string_view(arriving.body()).substr(9, large.size()), 1);
    if (finished.ok()) {
      ASSERT_TRUE(finished->putInPlace().ok());
      auto opened = openSealedFile(readFile(path));
      ASSERT_TRUE(opened.ok()) << opened.error().message();
      const RecordPieces pieces = recordPieces(record, large, 1);
      EXPECT_TRUE(*opened == pieces.head + large + pieces.tail);
      ASSERT_TRUE(saveRecord(record, path, platform::systemFileOps()).ok());
      before = readFile(path);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".arriving.tmp"));
  {
    SCOPED_TRACE("given up while the body still arrives");
    ArrivingRecordFile file(platform::systemFileOps(), path);
    ArrivingBody arriving(file, "{\"state\":" + large + ",\"rev\":0}", seed++, kSealChunkBytes * 3 / 2);
    arriving.join();
    file.giveUp();
    arriving.waitForWriting();
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".arriving.tmp"));
  }
  {
    SCOPED_TRACE("a record too large to save");
    PersistentRecord tooLarge;
    ArrivingRecordFile file(platform::systemFileOps(), path);
    ArrivingBody arriving(file, "{\"state\":" + large + ",\"rev\":0}", seed++);
    arriving.join();
    tooLarge.account.alias = std::string(kMaxRecordBytes, 'a');
    auto finished = file.finish(tooLarge, arriving.state(), 1);
    ASSERT_FALSE(finished.ok());
    arriving.waitForWriting();
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".arriving.tmp"));
  }
  EXPECT_EQ(readFile(path), before);
}

// The disk refusing a step while the body arrives: finish says so and
// nothing is left.
TEST(StateStoreTest, AnArrivingFileTheDiskRefusesSaysSo) {
  TempHome home;
  const std::filesystem::path path = home.stateFile();
  const std::string state = "\"" + pattern(kSealChunkBytes + 100) + "\"";
  for (FailingStep step : {FailingStep::makeFolders, FailingStep::createFile, FailingStep::write, FailingStep::flush,
                           FailingStep::close}) {
    SCOPED_TRACE(stepName(step));
    FailingFileOps failing(step);
    ArrivingRecordFile file(failing, path);
    ArrivingBody arriving(file, "{\"state\":" + state + ",\"rev\":0}", 21);
    arriving.join();
    auto finished = file.finish(PersistentRecord{}, arriving.state(), 1);
    EXPECT_FALSE(finished.ok());
    arriving.waitForWriting();
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".arriving.tmp"));
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// A link planted where the temporary file goes must not carry the save to
// another file: the link is replaced and its target keeps its bytes.
TEST(StateStoreTest, LinkInPlaceOfTheTemporaryFileIsNeverFollowed) {
  TempHome home;
  std::filesystem::path temporary = home.stateFile();
  // The suffix is added to the file name itself, with no separator, so the temporary file lies
  // beside the state file in the same folder.
  temporary += ".tmp";
  const std::filesystem::path victim = home.root() / "victim";
  writeFile(victim, "not the state file");
  // Nothing has been saved yet, so the folder has to be made before a link can be put in it.
  std::filesystem::create_directories(temporary.parent_path());
  std::filesystem::create_symlink(victim, temporary);
  auto app = newApp();
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE(saveRecord((*app)->data, (*app)->path, *(*app)->files).ok());
  EXPECT_EQ(readFile(victim), "not the state file");
  // symlink_status looks at the link itself. A plain exists would follow it and report on the
  // target instead.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
  // If the link had been kept and renamed into place, the state file would now be a link to the
  // victim.
  EXPECT_FALSE(std::filesystem::is_symlink(home.stateFile()));
  auto plain = openSealedFile(readFile(home.stateFile()));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, R"({"state":null,"rev":0,"account":{"endpoint":"","token":"","alias":""},"acked":null})");
}

TEST(StateStoreTest, StrayTemporaryFileIsOverwrittenAndNullStateStaysNull) {
  TempHome home;
  std::filesystem::path temporary = home.stateFile();
  temporary += ".tmp";
  // The stray file is made with the default mode, which may be wider than the owner-only mode
  // checked at the end; that mode must not carry over to the state file.
  writeFile(temporary, "left over from a crash");
  auto app = newApp();
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE(saveRecord((*app)->data, (*app)->path, *(*app)->files).ok());
  EXPECT_FALSE(std::filesystem::exists(temporary));
  auto plain = openSealedFile(readFile(home.stateFile()));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, R"({"state":null,"rev":0,"account":{"endpoint":"","token":"","alias":""},"acked":null})");
  EXPECT_EQ(std::filesystem::status(home.stateFile()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A failed save at any step swaps the old values back, so memory and file
// never disagree; a change that saved stays, and a field left unset in the
// change is never touched.
TEST(StateStoreTest, CommitChangeRestoresTheRecordWhenTheSaveFails) {
  TempHome home;
  const std::filesystem::path path = home.stateFile();
  PersistentRecord record;
  record.state = R"({"songs":[]})";
  record.rev = 4;
  record.account = {"https://svc.example", "tw_old", "old@relay.example"};
  record.acked = std::vector<std::string>{"kept"};
  ASSERT_TRUE(saveRecord(record, path, platform::systemFileOps()).ok());
  const PersistentRecord before = record;
  const std::string file_before = readFile(path);

  // The acked field has two levels: setting it to an empty optional means the list is to be
  // cleared, while leaving it unset means the list is not touched.
  auto fullChange = [] {
    RecordChange change;
    change.state = R"({"songs":[1]})";
    change.rev = 5;
    change.account = AccountInfo{};
    change.acked = std::optional<std::vector<std::string>>{};
    return change;
  };
  // The step none injects nothing, and flushFolder does not make a save fail, so it has its own
  // check at the end.
  const FailingStep steps[] = {FailingStep::makeFolders, FailingStep::createFile, FailingStep::write,
                               FailingStep::flush,       FailingStep::close,      FailingStep::rename};
  for (FailingStep step : steps) {
    SCOPED_TRACE(stepName(step));
    FailingFileOps failing(step);
    Status saved = commitChange(record, fullChange(), path, failing);
    ASSERT_FALSE(saved.ok());
    // The message shows that the save stopped at the chosen step and not at some other one.
    EXPECT_EQ(saved.error().message(), std::string("injected failure: ") + stepName(step));
    // The record must be whole again here also because the next pass starts from it.
    EXPECT_EQ(record, before);
    EXPECT_EQ(readFile(path), file_before);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
  }

  // Only the fields set in the change move.
  RecordChange onlyRev;
  onlyRev.rev = 9;
  ASSERT_TRUE(commitChange(record, std::move(onlyRev), path, platform::systemFileOps()).ok());
  // Built from the old record, so state, account and acked are checked to be unchanged along with
  // the new rev.
  PersistentRecord expected = before;
  expected.rev = 9;
  EXPECT_EQ(record, expected);

  // A folder flush that fails after the rename leaves the change in place.
  FailingFileOps failing_flush(FailingStep::flushFolder);
  // By this time the rename has put the new file in place, so swapping the old values back would
  // make memory differ from the file.
  ASSERT_TRUE(commitChange(record, fullChange(), path, failing_flush).ok());
  EXPECT_EQ(record.rev, 5);
  EXPECT_EQ(record.account, AccountInfo{});
  EXPECT_FALSE(record.acked.has_value());
  auto reloaded = loadStateFile(path, platform::systemFileOps());
  ASSERT_TRUE(reloaded.ok()) << reloaded.error().message();
  EXPECT_EQ(*reloaded, record);
}

}  // namespace
}  // namespace tw::testing
