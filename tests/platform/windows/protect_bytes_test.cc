// The Data Protection API for the current Windows user, and the state file
// that it seals: a round trip through the real file, and every way a damaged
// file is refused without being touched.

#include <gtest/gtest.h>

#include <string>

#include "host/store/sealed_file.h"
#include "host/store/state_store.h"
#include "platform/file_ops.h"
#include "platform/platform.h"
#include "windows_fixtures.h"

namespace tw::platform {
namespace {

std::string seal(std::string_view plain) {
  auto blob = protectBytes(plain, Direction::protect);
  EXPECT_TRUE(blob.ok()) << blob.error().message();
  return blob.ok() ? *blob : std::string();
}

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 256);
  return bytes;
}

TEST(WindowsProtectBytes, RoundTripsAnyBytes) {
  for (const std::string& plain : {std::string("x"), std::string(R"({"state":null,"rev":0})"),
                                   std::string("a\0b", 3), patterned(1 << 20)}) {
    const std::string blob = seal(plain);
    ASSERT_FALSE(blob.empty());
    if (plain.size() >= 16) {
      EXPECT_EQ(blob.find(plain), std::string::npos);
    }
    auto opened = protectBytes(blob, Direction::unprotect);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    EXPECT_EQ(*opened, plain);
  }
}

TEST(WindowsProtectBytes, SealingTwiceGivesDifferentBlobs) { EXPECT_NE(seal("same text"), seal("same text")); }

TEST(WindowsProtectBytes, EmptyInputIsRefusedBothWays) {
  for (Direction direction : {Direction::protect, Direction::unprotect}) {
    auto result = protectBytes("", direction);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "empty data");
  }
}

// Any change to a sealed blob is refused with the system's own text, never
// opened to other bytes.
TEST(WindowsProtectBytes, ChangedBlobsAreRefused) {
  const std::string plain = "0123456789 the artist's workspace";
  const std::string blob = seal(plain);
  ASSERT_GT(blob.size(), 64u);
  struct Change {
    std::string what;
    std::string bytes;
  };
  std::vector<Change> changes;
  // Every byte of the blob's version, provider and key version at the start,
  // and of its last 80 bytes: salt, encrypted data and signature. (Between
  // them lie fields that name the key and its algorithms: Windows refuses
  // changes there when it looks the key up; Wine, which runs these tests,
  // keeps one key and reads none of them.)
  std::vector<std::size_t> offsets;
  for (std::size_t offset = 0; offset < 24; ++offset) offsets.push_back(offset);
  for (std::size_t offset = blob.size() - 80; offset < blob.size(); ++offset) offsets.push_back(offset);
  for (std::size_t offset : offsets) {
    std::string changed = blob;
    changed[offset] = static_cast<char>(changed[offset] ^ 0x01);
    changes.push_back({"one bit changed at " + std::to_string(offset), changed});
  }
  changes.push_back({"cut short", blob.substr(0, blob.size() - 1)});
  changes.push_back({"cut to half", blob.substr(0, blob.size() / 2)});
  changes.push_back({"a byte taken out", blob.substr(0, 100) + blob.substr(101)});
  changes.push_back({"not a blob at all", "plain text that was never sealed"});
  for (const Change& change : changes) {
    auto opened = protectBytes(change.bytes, Direction::unprotect);
    ASSERT_FALSE(opened.ok()) << change.what;
    EXPECT_FALSE(opened.error().message().empty()) << change.what;
    EXPECT_NE(opened.error().message(), "empty data") << change.what;
    EXPECT_EQ(opened.error().message().find("error "), std::string::npos)
        << change.what << ": the system's text, not a bare code: " << opened.error().message();
  }
}

class WindowsStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.set(L"LOCALAPPDATA", root_.path().wstring());
    auto path = userFile();
    ASSERT_TRUE(path.ok()) << path.error().message();
    path_ = *path;
  }
  test::TempFolder root_;
  test::EnvironmentScope environment_;
  std::filesystem::path path_;
};

TEST_F(WindowsStateFile, SavedRecordIsReadBackThroughTheDataProtectionApi) {
  EXPECT_EQ(path_, root_.path() / "Trackwell" / "secure-state.bin");
  PersistentRecord record;
  record.state = R"({"artist":"Jo – ünï","songs":[]})";
  record.rev = 7;
  record.account = {"https://service.example", "secret-token", "jo@relay.example"};
  record.acked = std::vector<std::string>{"e1", "e2"};
  Status saved = saveRecord(record, path_, systemFileOps());
  ASSERT_TRUE(saved.ok()) << saved.error().message();

  const std::string onDisk = test::readFile(path_);
  EXPECT_EQ(onDisk.find("secret-token"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));
  auto opened = openSealedFile(onDisk);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_EQ(*opened, encodeRecord(record));
  // The file's own key is what the Data Protection API seals: after the
  // 8-byte mark and its 4-byte length, a blob that opens to 32 bytes.
  ASSERT_EQ(onDisk.substr(0, 8), std::string("TWSTATE\x02", 8));
  std::size_t keySize = 0;
  for (int i = 3; i >= 0; --i) keySize = (keySize << 8) | static_cast<unsigned char>(onDisk[8 + i]);
  auto key = protectBytes(onDisk.substr(12, keySize), Direction::unprotect);
  ASSERT_TRUE(key.ok()) << key.error().message();
  EXPECT_EQ(key->size(), 32u);

  auto loaded = loadStateFile(path_, systemFileOps());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(*loaded, record);

  // A second save replaces the first whole.
  record.rev = 8;
  ASSERT_TRUE(saveRecord(record, path_, systemFileOps()).ok());
  loaded = loadStateFile(path_, systemFileOps());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded->rev, 8);
}

TEST_F(WindowsStateFile, NoFileIsTheEmptyRecord) {
  auto loaded = loadStateFile(path_, systemFileOps());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(*loaded, PersistentRecord{});
  EXPECT_FALSE(std::filesystem::exists(path_.parent_path()));
}

TEST_F(WindowsStateFile, UnreadableFilesAreRefusedAndLeftAlone) {
  std::filesystem::create_directories(path_.parent_path());
  const std::string sealed = seal(R"({"state":null,"rev":3,"account":{"endpoint":"","token":"","alias":""},"acked":null})");
  std::string damaged = sealed;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x40);
  // A file of the chunked form with one bit of its last chunk changed.
  PersistentRecord record;
  record.state = R"({"songs":[]})";
  ASSERT_TRUE(saveRecord(record, path_, systemFileOps()).ok());
  std::string damagedChunk = test::readFile(path_);
  damagedChunk[damagedChunk.size() - 3] = static_cast<char>(damagedChunk[damagedChunk.size() - 3] ^ 0x01);
  const struct {
    const char* what;
    std::string bytes;
    std::string expectedStart;
  } cases[] = {
      {"empty file", "", "encrypted saved data cannot be read: empty"},
      {"damaged blob of the earlier form", damaged, "encrypted saved data cannot be read: "},
      {"damaged chunk", damagedChunk, "encrypted saved data cannot be read: "},
      {"never sealed", "{\"state\":null}", "encrypted saved data cannot be read: "},
      {"sealed but not the record", seal("not json"), "invalid saved data: "},
  };
  for (const auto& c : cases) {
    test::writeFile(path_, c.bytes);
    auto loaded = loadStateFile(path_, systemFileOps());
    ASSERT_FALSE(loaded.ok()) << c.what;
    const std::string& message = loaded.error().message();
    EXPECT_EQ(message.rfind(c.expectedStart, 0), 0u) << c.what << ": " << message;
    // The cause's own text follows: the system's, or the parser's.
    EXPECT_GT(message.size(), c.expectedStart.size() + 1) << c.what << ": " << message;
    EXPECT_EQ(test::readFile(path_), c.bytes) << c.what << ": the file must stay as it was";
  }
}

}  // namespace
}  // namespace tw::platform
