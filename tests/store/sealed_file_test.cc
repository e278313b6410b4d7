// The chunked sealed form of the state file, on the real file system with
// the real per-user protection.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/workspace_limits.h"
#include "host/store/persistent_record.h"
#include "host/store/sealed_file.h"
#include "host/store/state_store.h"
#include "platform/platform.h"
#include "tests/support/host_fixtures.h"

namespace tw::testing {
namespace {

// The sealed size of a full chunk: the plain chunk and its 17-byte tag.
constexpr std::size_t kSealedChunk = kSealChunkBytes + 17;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that differ from chunk to chunk, so a moved chunk would show.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 997) & 0xff);
  return bytes;
}

Status seal(const std::filesystem::path& path, const std::vector<std::string_view>& pieces) {
  return writeSealedFile(platform::systemFileOps(), path, pieces);
}

TEST(SealedFileTest, RoundTripsAtEverySizeThatMatters) {
  TempHome home;
  const std::filesystem::path path = home.stateFile();
  const std::size_t sizes[] = {0,
                               1,
                               1000,
                               kSealChunkBytes - 1,
                               kSealChunkBytes,
                               kSealChunkBytes + 1,
                               3 * kSealChunkBytes,
                               kMaxRecordBytes};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string plain = patterned(size);
    // The record arrives in pieces of any length: a chunk may span several,
    // and a piece may be empty.
    const std::string_view whole = plain;
    const std::size_t cut = size / 3;
    const std::vector<std::string_view> pieces = {whole.substr(0, cut), "", whole.substr(cut, 5),
                                                  whole.substr(std::min(size, cut + 5))};
    ASSERT_TRUE(seal(path, pieces).ok());
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

    const std::string file = readFile(path);
    EXPECT_EQ(file.substr(0, 8), std::string("TWSTATE\x02", 8));
    const std::size_t chunks = size == 0 ? 1 : (size + kSealChunkBytes - 1) / kSealChunkBytes;
    // Head, stream header and chunks: nothing else is written.
    EXPECT_GE(file.size(), size + chunks * 17 + 24 + 12);
    EXPECT_LT(file.size(), size + chunks * 17 + 24 + 12 + 4096);
    auto opened = openSealedFile(file);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    EXPECT_TRUE(*opened == plain);
  }
}

// Hands the bytes over in the pieces given, the way a body arrives; pieces
// of one buffer lie side by side, so a chunk is sealed from them uncopied.
class PiecemealSource final : public SealSource {
 public:
  explicit PiecemealSource(std::vector<std::string_view> pieces) : pieces_(std::move(pieces)) {}
  Status next(std::string_view& bytes, bool& complete) override {
    bytes = at_ < pieces_.size() ? pieces_[at_] : std::string_view();
    ++at_;
    complete = at_ >= pieces_.size();
    return {};
  }

 private:
  std::vector<std::string_view> pieces_;
  std::size_t at_ = 0;
};

// Whatever pieces the bytes come in, and however many calls they take, the
// file is the one written from the bytes whole: every chunk but the last is
// full, and only the last is final.
TEST(SealedFileTest, BytesHandedOverPieceByPieceSealTheSameFile) {
  TempHome home;
  const std::filesystem::path path = home.stateFile();
  const std::filesystem::path whole = home.stateFile().parent_path() / "whole.bin";
  std::mt19937 random(36);
  const std::size_t sizes[] = {0, 1, kSealChunkBytes - 1, kSealChunkBytes, kSealChunkBytes + 1,
                               2 * kSealChunkBytes, 3 * kSealChunkBytes + 77};
  for (std::size_t size : sizes) {
    const std::string plain = patterned(size);
    const std::string tail = "tail";
    ASSERT_TRUE(seal(whole, {plain, tail}).ok());
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::to_string(size) + " bytes, round " + std::to_string(round));
      // Random cuts, empty pieces among them, the tail from a buffer of
      // its own, and in one round the end told by an empty last piece.
      std::vector<std::string_view> pieces;
      for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min<std::size_t>(size - at, random() % (kSealChunkBytes / 2));
        pieces.push_back(std::string_view(plain).substr(at, length));
        at += length;
      }
      pieces.push_back(tail);
      if (round == 1) pieces.push_back({});
      PiecemealSource source(pieces);
      auto written = writeSealedReplacement(platform::systemFileOps(), path, source, ".pieces.tmp");
      ASSERT_TRUE(written.ok()) << written.error().message();
      EXPECT_TRUE(std::filesystem::exists(path.string() + ".pieces.tmp"));
      ASSERT_TRUE(written->putInPlace().ok());
      const std::string file = readFile(path);
      EXPECT_EQ(file.size(), readFile(whole).size());
      auto opened = openSealedFile(file);
      ASSERT_TRUE(opened.ok()) << opened.error().message();
      EXPECT_TRUE(*opened == plain + tail);
    }
  }
}

// A source that fails leaves no file behind, at its first call or later.
TEST(SealedFileTest, ASourceThatFailsLeavesNothing) {
  TempHome home;
  const std::filesystem::path path = home.stateFile();
  class Failing final : public SealSource {
   public:
    explicit Failing(int callsBefore) : left_(callsBefore) {}
    Status next(std::string_view& bytes, bool& complete) override {
      if (left_-- == 0) return Error("gone");
      bytes = bytes_;
      complete = false;
      return {};
    }

   private:
    int left_;
    std::string bytes_ = patterned(kSealChunkBytes);
  };
  for (int calls : {0, 1, 3}) {
    SCOPED_TRACE(calls);
    Failing source(calls);
    auto written = writeSealedReplacement(platform::systemFileOps(), path, source, ".pieces.tmp");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message(), "gone");
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".pieces.tmp"));
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// Every change to the chunks is refused, whichever chunk it touches, and
// so is any change to the head the chunks are bound to.
TEST(SealedFileTest, DamagedTruncatedOrReorderedChunksAreRefused) {
  TempHome home;
  const std::filesystem::path path = home.stateFile();
  const std::string plain = patterned(3 * kSealChunkBytes + 100);
  ASSERT_TRUE(seal(path, {plain}).ok());
  const std::string file = readFile(path);
  // The chunks are the last bytes: three full ones and a short last one.
  const std::size_t last = file.size() - (100 + 17);
  const std::size_t first = last - 3 * kSealedChunk;
  auto chunk = [&](std::size_t n) {
    return n < 3 ? file.substr(first + n * kSealedChunk, kSealedChunk) : file.substr(last);
  };
  const std::string head = file.substr(0, first);
  auto flipped = [&](std::size_t at) {
    std::string changed = file;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    return changed;
  };

  struct Case {
    std::string name, bytes;
  };
  const Case cases[] = {
      {"a bit of the first chunk", flipped(first + 5)},
      {"a bit of a middle chunk", flipped(first + kSealedChunk + 1000)},
      {"a bit of the last chunk's tag", flipped(file.size() - 1)},
      {"a bit of the stream header", flipped(first - 3)},
      {"a bit of the sealed key", flipped(20)},
      {"the key's length", flipped(8)},
      {"the last chunk dropped", head + chunk(0) + chunk(1) + chunk(2)},
      {"cut inside the last chunk", file.substr(0, file.size() - 40)},
      {"cut inside a middle chunk", file.substr(0, first + kSealedChunk + 10)},
      {"cut after the head", head},
      {"two chunks swapped", head + chunk(1) + chunk(0) + chunk(2) + chunk(3)},
      {"a chunk repeated", head + chunk(0) + chunk(0) + chunk(1) + chunk(2) + chunk(3)},
      {"bytes after the last chunk", file + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.bytes, file);
    auto opened = openSealedFile(c.bytes);
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(opened.error().message().empty());
  }

  // At start the refusal names the cause and leaves the file as it was.
  writeFile(path, cases[1].bytes);
  auto loaded = loadStateFile(path, platform::systemFileOps());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message(),
            "encrypted saved data cannot be read: the saved data is damaged or incomplete");
  EXPECT_EQ(readFile(path), cases[1].bytes);
}

// A file of the earlier form, one protected blob over the whole record, is
// still read; the first save after it writes the chunked form.
TEST(SealedFileTest, EarlierFormIsReadAndReplacedByTheFirstSave) {
  TempHome home;
  const std::filesystem::path path = home.stateFile();
  PersistentRecord record;
  record.state = R"({"songs":[{"id":"s1","title":"Ämbar"}],"playlists":[],"entries":[]})";
  record.rev = 12;
  record.account = {"https://svc.example", "tw_token", "jo@relay.example"};
  record.acked = std::vector<std::string>{"e1"};
  auto blob = platform::protectBytes(encodeRecord(record), platform::Direction::protect);
  ASSERT_TRUE(blob.ok());
  writeFile(path, *blob);

  auto loaded = loadStateFile(path, platform::systemFileOps());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(*loaded, record);

  loaded->rev = 13;
  ASSERT_TRUE(saveRecord(*loaded, path, platform::systemFileOps()).ok());
  EXPECT_EQ(readFile(path).substr(0, 8), std::string("TWSTATE\x02", 8));
  auto reloaded = loadStateFile(path, platform::systemFileOps());
  ASSERT_TRUE(reloaded.ok()) << reloaded.error().message();
  EXPECT_EQ(*reloaded, *loaded);

  // A damaged file of the earlier form fails as it always did, with the
  // protection's own reason.
  std::string damaged = *blob;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x01);
  writeFile(path, damaged);
  auto refused = loadStateFile(path, platform::systemFileOps());
  ASSERT_FALSE(refused.ok());
  auto direct = platform::protectBytes(damaged, platform::Direction::unprotect);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(refused.error().message(), "encrypted saved data cannot be read: " + direct.error().message());
  EXPECT_EQ(readFile(path), damaged);
}

}  // namespace
}  // namespace tw::testing
