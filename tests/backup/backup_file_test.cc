// The backup file: sealed, opened, and refused when anything about it is
// wrong, with a message that says which.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backup/backup_file.h"

namespace tw {
namespace {

// Derivation at the least cost the format allows, so the loops stay quick;
// the limits themselves are read from the header either way.
BackupKey quickKey(std::string_view passphrase, char saltByte = 's') {
  auto key = deriveBackupKey(passphrase, std::string(16, saltByte), 1, 8192);
  EXPECT_TRUE(key.ok());
  return key.ok() ? *key : BackupKey{};
}

BackupSummary summaryOf(std::int64_t rev) {
  BackupSummary summary;
  summary.created = "2027-01-04T10:53:13Z";
  summary.version = "0.2.1";
  summary.rev = rev;
  summary.songs = 2;
  summary.playlists = 3;
  summary.entries = 4;
  return summary;
}

std::string seal(const BackupKey& key, std::string_view state, const std::optional<std::vector<std::string>>& acked,
                 std::size_t* pieces = nullptr) {
  std::string out;
  Status sealed = sealBackup(key, summaryOf(7), state, acked, [&](std::string_view bytes) {
    EXPECT_LE(bytes.size(), kBackupChunkBytes + 4 + 17);
    out += bytes;
    if (pieces) ++*pieces;
    return Status{};
  });
  EXPECT_TRUE(sealed.ok());
  return out;
}

const std::string kSmallState = R"({"songs":[{"id":"s1","title":"Дарья"}],"playlists":[],"entries":[]})";

TEST(BackupFileTest, RoundTripsWorkspaceAndAcknowledgedIdsAtEverySizeThatMatters) {
  const BackupKey key = quickKey("correct horse battery");
  struct Case {
    std::string name;
    std::string state;
    std::optional<std::vector<std::string>> acked;
  };
  // Sizes around the chunk, where a writer most easily drops or repeats a byte.
  const auto padded = [](std::size_t total) {
    std::string state = "{\"songs\":[],\"playlists\":[],\"entries\":[],\"pad\":\"";
    const std::size_t room = total - state.size() - 2;
    for (std::size_t i = 0; i < room; ++i) state += static_cast<char>('a' + i % 26);
    return state + "\"}";
  };
  const Case cases[] = {
      {"null workspace", "null", std::nullopt},
      {"small, ids with escapes", kSmallState, std::vector<std::string>{"e1", "<e2>"}},
      {"no ids yet", kSmallState, std::vector<std::string>{}},
      {"one chunk exactly", padded(kBackupChunkBytes - 20), std::nullopt},
      {"just past a chunk", padded(kBackupChunkBytes + 1), std::vector<std::string>{"e"}},
      {"several chunks", padded(3 * kBackupChunkBytes + 12345), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = seal(key, c.state, c.acked);
    EXPECT_EQ(file.substr(0, 8), "TWBACKUP");
    auto opened = openBackup(file, key);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    EXPECT_EQ(opened->content.state, c.state);
    EXPECT_EQ(opened->content.acked, c.acked);
    EXPECT_EQ(opened->summary.rev, 7);
    EXPECT_EQ(opened->summary.songs, 2u);
    EXPECT_EQ(opened->summary.playlists, 3u);
    EXPECT_EQ(opened->summary.entries, 4u);
    EXPECT_EQ(opened->summary.created, "2027-01-04T10:53:13Z");

    // The summary alone, from the start of the file.
    auto summary = openBackupSummary(std::string_view(file).substr(0, kBackupSummaryReadBytes), key);
    ASSERT_TRUE(summary.ok()) << summary.error().message();
    EXPECT_EQ(summary->rev, 7);
  }
}

TEST(BackupFileTest, OpensOnAnotherPcWithThePassphraseAlone) {
  auto key = newBackupKey("a passphrase of mine");
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->opsLimit, kBackupOpsLimit);
  EXPECT_EQ(key->memLimitBytes, kBackupMemLimitBytes);
  const std::string file = seal(*key, kSmallState, std::vector<std::string>{"e9"});
  auto opened = openBackupWithPassphrase(file, "a passphrase of mine");
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_EQ(opened->first.content.state, kSmallState);
  // The key that opened it is the one that made it: kept, it makes more.
  EXPECT_EQ(opened->second.key, key->key);
  EXPECT_EQ(opened->second.salt, key->salt);

  // A fresh salt every time: the same passphrase never gives the same key.
  auto other = newBackupKey("a passphrase of mine");
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->salt, key->salt);
  EXPECT_NE(other->key, key->key);
}

TEST(BackupFileTest, WrongPassphraseIsToldApartFromDamage) {
  const BackupKey key = quickKey("the right one");
  const std::string file = seal(key, kSmallState, std::nullopt);

  auto wrong = openBackupWithPassphrase(file, "the wrong one");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().code(), ErrorCode::wrongPassphrase);
  EXPECT_EQ(wrong.error().message(), "That passphrase does not open this backup.");

  // The kept key of an earlier passphrase: another salt.
  auto earlier = openBackup(file, quickKey("the right one", 't'));
  ASSERT_FALSE(earlier.ok());
  EXPECT_EQ(earlier.error().code(), ErrorCode::wrongPassphrase);
  auto summary = openBackupSummary(file, quickKey("the right one", 't'));
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(summary.error().code(), ErrorCode::wrongPassphrase);
}

// One byte changed anywhere, header or body, and the file is refused as
// damaged (or, in its mark and version, as no backup of this version),
// never taken for a wrong passphrase and never half-read.
TEST(BackupFileTest, EveryChangedByteIsRefused) {
  const BackupKey key = quickKey("every byte counts");
  const std::string file = seal(key, kSmallState, std::vector<std::string>{"e1"});
  ASSERT_LT(file.size(), 600u);
  for (std::size_t at = 0; at < file.size(); ++at) {
    for (unsigned char flip : {0x01, 0x80}) {
      std::string changed = file;
      changed[at] = static_cast<char>(changed[at] ^ flip);
      auto opened = openBackup(changed, key);
      ASSERT_FALSE(opened.ok()) << "byte " << at;
      ASSERT_EQ(opened.error().code(), ErrorCode::damagedBackup) << "byte " << at << ": " << opened.error().message();
      const std::string& message = opened.error().message();
      if (at < 8) {
        EXPECT_EQ(message, "This file is not a Trackwell backup.") << at;
      } else if (at >= 10) {
        EXPECT_EQ(message, "This backup is damaged or incomplete, so nothing was restored from it.") << at;
      }
      // The passphrase path reads the same header and refuses the same way.
      auto withPassphrase = openBackupWithPassphrase(changed, "every byte counts");
      ASSERT_FALSE(withPassphrase.ok()) << at;
      ASSERT_EQ(withPassphrase.error().code(), ErrorCode::damagedBackup) << at;
    }
  }
}

TEST(BackupFileTest, CutShortOrLengthenedIsRefusedAsDamaged) {
  const BackupKey key = quickKey("cut short");
  const std::string file = seal(key, kSmallState + std::string(3 * kBackupChunkBytes, ' '), std::nullopt);
  // Every length of a small file, and cuts at chunk edges of a large one.
  const std::string small = seal(key, kSmallState, std::nullopt);
  for (std::size_t length = 8; length < small.size(); ++length) {
    auto opened = openBackup(std::string_view(small).substr(0, length), key);
    ASSERT_FALSE(opened.ok()) << length;
    EXPECT_EQ(opened.error().message(), "This backup is damaged or incomplete, so nothing was restored from it.")
        << length;
  }
  for (std::size_t length : {file.size() - 1, file.size() - 17, file.size() / 2, kBackupHeaderBytes + 4 + 1000}) {
    EXPECT_FALSE(openBackup(std::string_view(file).substr(0, length), key).ok()) << length;
  }
  // Whole chunks dropped off the end: the final tag is missing.
  std::size_t pieces = 0;
  std::vector<std::string> parts;
  ASSERT_TRUE(sealBackup(key, summaryOf(1), std::string(3 * kBackupChunkBytes, 'x'), std::nullopt,
                         [&](std::string_view bytes) {
                           parts.emplace_back(bytes);
                           ++pieces;
                           return Status{};
                         })
                  .ok());
  ASSERT_GE(parts.size(), 5u);
  std::string withoutLast;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) withoutLast += parts[i];
  EXPECT_EQ(openBackup(withoutLast, key).error().code(), ErrorCode::damagedBackup);
  // Two chunks swapped.
  std::string swapped = parts[0] + parts[1] + parts[3] + parts[2];
  for (std::size_t i = 4; i < parts.size(); ++i) swapped += parts[i];
  EXPECT_EQ(openBackup(swapped, key).error().code(), ErrorCode::damagedBackup);
  // Anything after the final chunk.
  EXPECT_EQ(openBackup(small + "x", key).error().code(), ErrorCode::damagedBackup);
}

TEST(BackupFileTest, FilesThatAreNoBackupOrOfAFutureVersionSaySo) {
  const BackupKey key = quickKey("versions");
  std::string file = seal(key, kSmallState, std::nullopt);
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  std::string future = file;
  future[8] = 2;
  std::string farFuture = file;
  farFuture[9] = 1;
  const Case cases[] = {
      {"empty", "", "This file is not a Trackwell backup."},
      {"a JSON download", R"({"songs":[],"playlists":[],"entries":[]})", "This file is not a Trackwell backup."},
      {"the mark alone", "TWBACKUP", "This backup is damaged or incomplete, so nothing was restored from it."},
      {"version 2", future, "This backup was made by a newer version of Trackwell. Update Trackwell to open it."},
      {"version 257", farFuture, "This backup was made by a newer version of Trackwell. Update Trackwell to open it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = openBackup(c.bytes, key);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message(), c.message);
    EXPECT_EQ(opened.error().code(), ErrorCode::damagedBackup);
    auto header = readBackupHeader(c.bytes);
    ASSERT_FALSE(header.ok());
    EXPECT_EQ(header.error().message(), c.message);
  }
}

}  // namespace
}  // namespace tw
