// Sealing and opening inside one process, with the key in a key file under a
// temporary data folder and no session bus. Which store holds the key and
// what happens when it is gone are checked in fresh processes
// (key_store_test.cc, keyring_key_test.cc), because a process keeps the key
// it used first.

#include <gtest/gtest.h>

#include <thread>

#include "common/workspace_limits.h"
#include "platform/platform.h"
#include "platform_fixtures.h"

namespace tw::platform {
namespace {

// The most the step ever handles: a sealed record of the largest workspace.
constexpr std::size_t kLimit = kMaxProtectedBytes;
constexpr const char* kDamaged =
    "the data was protected for another user or is damaged";

class ProtectBytesTest : public ::testing::Test {
 protected:
  void SetUp() override { test::isolateUser(environment_, root_.path()); }

  std::string seal(std::string_view plain) {
    auto blob = protectBytes(plain, Direction::protect);
    EXPECT_TRUE(blob.ok()) << blob.error().message();
    return blob.ok() ? *blob : std::string();
  }

  test::TempFolder root_;
  test::EnvironmentScope environment_;
};

TEST_F(ProtectBytesTest, RoundTripsAnyBytes) {
  std::string binary(1 << 20, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) {
    binary[i] = static_cast<char>(i * 131 % 256);
  }
  for (const std::string& plain :
       {std::string("x"), std::string(R"({"state":null,"rev":0})"),
        std::string("a\0b", 3), binary}) {
    std::string blob = seal(plain);
    ASSERT_EQ(blob.size(), plain.size() + 42);
    EXPECT_EQ(blob[0], '\x01');
    EXPECT_EQ(blob[1], '\x02');  // no keyring here: the key file
    // Long enough that finding it by chance in random bytes is impossible.
    if (plain.size() >= 16) {
      EXPECT_EQ(blob.find(plain), std::string::npos);
    }
    auto opened = protectBytes(blob, Direction::unprotect);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    EXPECT_EQ(*opened, plain);
  }
}

TEST_F(ProtectBytesTest, SealingTwiceGivesDifferentBlobs) {
  EXPECT_NE(seal("same text"), seal("same text"));
}

TEST_F(ProtectBytesTest, EmptyInputIsRefusedBothWays) {
  for (Direction direction : {Direction::protect, Direction::unprotect}) {
    auto result = protectBytes("", direction);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "empty data");
  }
}

TEST_F(ProtectBytesTest, EveryChangedRegionIsRefused) {
  // 10 plain bytes: version 0, store 1, nonce 2..25, ciphertext 26..35,
  // tag 36..51.
  const std::string blob = seal("0123456789");
  ASSERT_EQ(blob.size(), 52u);
  const struct {
    const char* region;
    std::size_t offset;
    char newValue;
    std::string expected;  // a prefix of the error text
  } cases[] = {
      {"version byte", 0, '\x02', "unknown protection scheme"},
      {"store byte, unknown store", 1, '\x03', "unknown protection scheme"},
      {"store byte, other store", 1, '\x01',
       "the system keyring is not available ("},
      {"nonce, first byte", 2, 0, kDamaged},
      {"nonce, last byte", 25, 0, kDamaged},
      {"ciphertext, first byte", 26, 0, kDamaged},
      {"ciphertext, last byte", 35, 0, kDamaged},
      {"tag, first byte", 36, 0, kDamaged},
      {"tag, last byte", 51, 0, kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.region);
    std::string tampered = blob;
    // 0 means "flip the lowest bit" for regions where any change must fail.
    tampered[c.offset] =
        c.newValue != 0 ? c.newValue : static_cast<char>(tampered[c.offset] ^ 1);
    auto result = protectBytes(tampered, Direction::unprotect);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message().rfind(c.expected, 0), 0u)
        << result.error().message();
  }
}

TEST_F(ProtectBytesTest, TruncatedOrForeignBlobsAreRefused) {
  const std::string blob = seal("0123456789");
  const struct {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"last byte cut", blob.substr(0, blob.size() - 1), kDamaged},
      {"only header, nonce and tag", blob.substr(0, 42), kDamaged},
      {"one byte short of header, nonce and tag", blob.substr(0, 41), kDamaged},
      {"only the header", blob.substr(0, 2), kDamaged},
      {"only the version", blob.substr(0, 1), kDamaged},
      {"version 0", std::string(1, '\0') + blob.substr(1),
       "unknown protection scheme"},
      {"version 2", "\x02" + blob.substr(1), "unknown protection scheme"},
      {"a DPAPI-like blob", std::string("\x01\x00\x00\x00\xd0\x8c\x9d\xdf", 8),
       "unknown protection scheme"},
      {"plain JSON", R"({"state":null})", "unknown protection scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = protectBytes(c.bytes, Direction::unprotect);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), c.expected);
  }
}

TEST_F(ProtectBytesTest, OutputIsLimitedToASealedRecord) {
  // Sealing adds 42 bytes, so the largest plain text gives exactly the limit.
  auto atLimit =
      protectBytes(std::string(kLimit - 42, 'a'), Direction::protect);
  ASSERT_TRUE(atLimit.ok()) << atLimit.error().message();
  EXPECT_EQ(atLimit->size(), kLimit);
  auto overLimit =
      protectBytes(std::string(kLimit - 41, 'a'), Direction::protect);
  ASSERT_FALSE(overLimit.ok());
  EXPECT_EQ(overLimit.error().message(), "decrypted blob too large");

  // A blob whose plain text would be at the limit is only refused as damaged (it
  // is forged); one byte more is refused for its size before any key use.
  std::string forged(2 + 24 + kLimit + 16, 'z');
  forged[0] = '\x01';
  forged[1] = '\x02';
  auto forgedAtLimit = protectBytes(forged, Direction::unprotect);
  ASSERT_FALSE(forgedAtLimit.ok());
  EXPECT_EQ(forgedAtLimit.error().message(), kDamaged);
  forged.push_back('z');
  auto forgedOverLimit = protectBytes(forged, Direction::unprotect);
  ASSERT_FALSE(forgedOverLimit.ok());
  EXPECT_EQ(forgedOverLimit.error().message(), "decrypted blob too large");
}

TEST_F(ProtectBytesTest, ThreadsShareOneKey) {
  std::vector<std::string> blobs(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    threads.emplace_back([&blobs, i] {
      auto blob = protectBytes("thread " + std::to_string(i), Direction::protect);
      if (blob) blobs[i] = *blob;
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    auto opened = protectBytes(blobs[i], Direction::unprotect);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    EXPECT_EQ(*opened, "thread " + std::to_string(i));
  }
}

}  // namespace
}  // namespace tw::platform
