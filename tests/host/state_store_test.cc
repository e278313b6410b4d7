// Loading and saving the real encrypted state file.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/api/app.h"
#include "host/store/persistent_record.h"
#include "host/store/state_store.h"
#include "platform/platform.h"
#include "tests/host/fixtures.h"

namespace tw::testing {
namespace {

// Checks the saved record from its JSON text to the sealed file on disk. The file tests create a
// TempHome first, because newApp() takes no path and loads whatever lies at that home's state
// file. writeFile() and sealed() plant contents for newApp() to load, and readFile() shows what
// saveRecord() left behind.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are written before
  // anything reads the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream-buffer iterators keep whitespace and every other byte; a missing file reads as an empty
  // string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sealed(const std::string& plain) {
  auto bytes = platform::protectBytes(plain, platform::Direction::protect);
  EXPECT_TRUE(bytes.ok());
  // A failed seal is already recorded as a test failure, so an empty string is returned instead of
  // reading a missing value.
  return bytes.ok() ? *bytes : std::string();
}

TEST(PersistentRecordTest, EncodesEveryKeyInItsOrder) {
  PersistentRecord empty;
  EXPECT_EQ(encodeRecord(empty),
            R"({"state":null,"rev":0,"account":{"endpoint":"","token":"","alias":""},"acked":null})");
  PersistentRecord full;
  // State is held as raw JSON text: key order and the written escape must come out unchanged,
  // while the strings in acked are escaped during encoding.
  full.state = R"({"b":1,"a":"\u003c"})";
  full.rev = 42;
  full.account = {"https://svc.example", "tw_x", "t-1@mail.example"};
  full.acked = std::vector<std::string>{"e1", "<e2>"};
  EXPECT_EQ(encodeRecord(full),
            R"({"state":{"b":1,"a":"\u003c"},"rev":42,"account":{"endpoint":"https://svc.example",)"
            R"("token":"tw_x","alias":"t-1@mail.example"},"acked":["e1","\u003ce2\u003e"]})");
  auto parsed = parseRecord(encodeRecord(full));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, full);
}

TEST(PersistentRecordTest, ParsingFollowsTheDecoderRules) {
  struct Case {
    std::string json;
    bool ok;
    long long rev;
    std::string state;
  };
  // Key names match in any case, unknown keys are skipped and null leaves the default. A wrong
  // type anywhere, or text after the object, fails the whole parse.
  const Case cases[] = {
      {R"({"REV":3,"State":{"x":1},"unknown":[1,2]})", true, 3, R"({"x":1})"},
      {R"({"rev":null,"state":null})", true, 0, "null"},
      {R"({"rev":"3"})", false, 0, ""},
      {R"({"rev":1.5})", false, 0, ""},
      {R"({"account":{"token":7}})", false, 0, ""},
      {R"({"acked":"e1"})", false, 0, ""},
      {R"([])", false, 0, ""},
      {R"({"rev":1} x)", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto parsed = parseRecord(c.json);
    ASSERT_EQ(parsed.ok(), c.ok);
    // A failed parse has no record to inspect, so rev and state in those rows are unused.
    if (!c.ok) continue;
    EXPECT_EQ(parsed->rev, c.rev);
    EXPECT_EQ(parsed->state, c.state);
  }
}

TEST(StateStoreTest, StartFailuresNameTheCauseAndLeaveTheFileUntouched) {
  TempHome home;
  struct Case {
    std::string name, bytes, messagePrefix;
  };
  // The first two rows fail while unsealing; the last two unseal properly and fail while decoding,
  // hence the different prefix.
  const Case cases[] = {
      {"empty file", "", "encrypted saved data cannot be read: empty data"},
      {"not sealed", "plain text that was never protected",
       "encrypted saved data cannot be read: "},
      {"sealed but not the record", sealed("not json"), "invalid saved data: "},
      {"sealed record of the wrong shape", sealed(R"({"rev":"one"})"), "invalid saved data: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(home.stateFile(), c.bytes);
    auto before = std::filesystem::last_write_time(home.stateFile());
    auto app = newApp();
    ASSERT_FALSE(app.ok());
    // rfind with position 0 tests for a prefix, so the detail after it may vary.
    EXPECT_EQ(app.error().message().rfind(c.messagePrefix, 0), 0u) << app.error().message();
    EXPECT_EQ(readFile(home.stateFile()), c.bytes);
    // The time catches a rewrite with identical bytes, which the content check would miss.
    EXPECT_EQ(std::filesystem::last_write_time(home.stateFile()), before);
  }
}

TEST(StateStoreTest, RecordOfExactly8MiBIsSavedAndOneByteMoreRefused) {
  TempHome home;
  auto app = newApp();
  ASSERT_TRUE(app.ok());
  App& a = **app;
  // The frame is the record around an empty JSON string, 81 bytes including both quotes. A record
  // of 8388608 bytes therefore needs 8388527 letters, and each "x" encodes to one byte.
  const std::string frame = encodeRecord(PersistentRecord{"\"\"", 0, {}, std::nullopt});
  auto stateOfRecordSize = [&](std::size_t size) {
    return "\"" + std::string(size - frame.size(), 'x') + "\"";
  };

  a.data.state = stateOfRecordSize(8388608);
  // Confirms the arithmetic first, so the save really tests the boundary.
  ASSERT_EQ(encodeRecord(a.data).size(), 8388608u);
  ASSERT_TRUE(saveRecord(a.data, a.path, *a.files).ok());
  const std::string saved = readFile(home.stateFile());
  // The save made the folder, for the owner only.
  EXPECT_EQ(std::filesystem::status(home.stateFile().parent_path()).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  a.data.state = stateOfRecordSize(8388609);
  Status refused = saveRecord(a.data, a.path, *a.files);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "local database exceeds 8 MB");
  // A refused save must leave the earlier file as it was.
  EXPECT_EQ(readFile(home.stateFile()), saved);
}

TEST(StateStoreTest, StrayTemporaryFileIsOverwrittenAndNullStateStaysNull) {
  TempHome home;
  std::filesystem::path temporary = home.stateFile();
  // += appends to the file name without a separator, so this path lies beside the state file.
  temporary += ".tmp";
  writeFile(temporary, "left over from a crash");
  auto app = newApp();
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE(saveRecord((*app)->data, (*app)->path, *(*app)->files).ok());
  EXPECT_FALSE(std::filesystem::exists(temporary));
  auto plain = platform::protectBytes(readFile(home.stateFile()), platform::Direction::unprotect);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, R"({"state":null,"rev":0,"account":{"endpoint":"","token":"","alias":""},"acked":null})");
  // Masking with perms::all leaves the read, write and execute bits, which must be exactly 0600.
  EXPECT_EQ(std::filesystem::status(home.stateFile()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace tw::testing
