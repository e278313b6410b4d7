// Which ids of an id-to-name map have their name in a text.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "host/inbox/occurrences.h"

namespace tw {
namespace {

TEST(Occurrences, MatchesTrimmedLowerCasedNamesOfFourCharactersOrMore) {
  const NameOccurrences names({
      {"short", "Abc"},                // 3 characters: never
      {"four", "  Ruin \t"},           // trimmed to 4 characters
      {"accented", "\xC3\x89T\xC3\x89 NOIR"},  // "ÉTÉ NOIR" lower-cases to "été noir"
      {"three-code-points", "\xC3\x89t\xC3\xA9"},  // "Été": 5 bytes but 3 characters
      {"blank", "    "},
  });
  const std::string text = "abc ruin \xC3\xA9t\xC3\xA9 noir \xC3\xA9t\xC3\xA9";
  auto found = names.in(text);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string_view>{"accented", "four"}));
}

TEST(NameOccurrences, ReportsEveryIdOfARepeatedNameUpToTheLimit) {
  const NameOccurrences names({{"a", "Neon Skyline"}, {"b", "neon skyline"}, {"c", "Skyline"}, {"d", "Gold"}});
  std::vector<std::string_view> all = names.in("the neon skyline");
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(names.in("the neon skyline", 2).size(), 2u);
  EXPECT_TRUE(names.in("the neon skyline", 0).empty());
  EXPECT_TRUE(names.in("nothing here").empty());
  // The text is expected lower-cased already.
  EXPECT_TRUE(names.in("GOLD").empty());
}

}  // namespace
}  // namespace tw
