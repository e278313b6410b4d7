// The saves remembered for recognising one sent again.

#include <string>

#include <gtest/gtest.h>

#include "host/api/applied_saves.h"

namespace tw::testing {
namespace {

// Fills an AppliedSaves with one id more than kRememberedSaves and checks which revisions it still
// gives, then tries isSaveId on ids at and just past its limits.
TEST(AppliedSaves, RemembersTheNewestAndForgetsTheOldestPastTheBound) {
  AppliedSaves saves;
  EXPECT_EQ(saves.revisionOf("save-0000000000000"), std::nullopt);
  auto idOf = [](std::size_t n) { return "save-" + std::string(13 - std::to_string(n).size(), '0') + std::to_string(n); };
  // Id n is kept with revision n + 40. One id past the bound pushes out id 1 alone, so id 2 still
  // answers 42.
  for (std::size_t n = 1; n <= kRememberedSaves + 1; ++n) saves.remember(idOf(n), static_cast<std::int64_t>(n) + 40);
  EXPECT_EQ(saves.revisionOf(idOf(1)), std::nullopt);
  EXPECT_EQ(saves.revisionOf(idOf(2)), 42);
  EXPECT_EQ(saves.revisionOf(idOf(kRememberedSaves + 1)), static_cast<std::int64_t>(kRememberedSaves) + 41);
  // Holds only while kRememberedSaves is below 98; from there on the loop would have remembered id
  // 99 itself.
  EXPECT_EQ(saves.revisionOf("save-0000000000099"), std::nullopt);
}

TEST(AppliedSaves, AnIdentityIsSixteenToSixtyFourLettersDigitsDashesOrUnderscores) {
  struct Case {
    std::string id;
    bool valid;
  };
  const Case cases[] = {
      {std::string(16, 'a'), true},
      {std::string(64, 'Z'), true},
      {"0123456789-_abXY", true},
      {std::string(15, 'a'), false},
      {std::string(65, 'a'), false},
      {"0123456789abcde ", false},
      {"0123456789abcde\xc3\xa9", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSaveId(c.id), c.valid) << c.id;
}

}  // namespace
}  // namespace tw::testing
