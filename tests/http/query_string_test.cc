// Form-style query strings.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "host/http/query_string.h"

namespace tw {
namespace {

TEST(QueryString, QueryIsEverythingAfterTheFirstQuestionMark) {
  EXPECT_EQ(queryOf("/api/scout?q=a?b&offset=1"), "q=a?b&offset=1");
  EXPECT_EQ(queryOf("/api/scout?"), "");
  EXPECT_EQ(queryOf("/api/scout"), "");
}

TEST(QueryString, ReadsTheFirstValueAndEscapesLikeAForm) {
  EXPECT_EQ(firstQueryValue("q=lo+fi%21&q=second", "q").value_or("?"), "lo fi!");
  EXPECT_EQ(firstQueryValue("q=%zz&q=good", "q").value_or("?"), "good");
  EXPECT_EQ(firstQueryValue("offset=", "offset").value_or("?"), "");
  EXPECT_FALSE(firstQueryValue("other=1", "q").has_value());
  EXPECT_EQ(queryEscape("a b&c=d/\xC3\xA9-_.~"), "a+b%26c%3Dd%2F%C3%A9-_.~");
}

TEST(QueryString, FirstValueTable) {
  struct Case {
    std::string query, name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"q", "q", ""},                        // a name without "=" has the empty value
      {"&&q=1&", "q", "1"},                  // empty pairs are skipped
      {"q=1;x&q=2", "q", "2"},               // a pair with ";" is skipped
      {"q=%4", "q", std::nullopt},           // a cut escape drops the pair
      {"q=%41%62", "q", "Ab"},               // either letter case of hex digits
      {"q=%e9%9f%b3", "q", "\xE9\x9F\xB3"},  // bytes, not characters
      {"%71=named", "q", "named"},           // the name is unescaped too
      {"q+=spaced", "q ", "spaced"},
      {"Q=upper", "q", std::nullopt},        // names compare byte for byte
      {"q=a=b", "q", "a=b"},
      {"", "q", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstQueryValue(c.query, c.name), c.value) << c.query;
  }
}

TEST(QueryString, EscapeRoundTripsThroughTheReaderForEveryByte) {
  std::string every;
  for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
  const std::string escaped = queryEscape(every);
  EXPECT_EQ(escaped.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~+%"),
            std::string::npos);
  EXPECT_EQ(firstQueryValue("v=" + escaped, "v"), every);
}

TEST(QueryString, HexDigitValues) {
  EXPECT_EQ(hexDigitValue('0'), 0);
  EXPECT_EQ(hexDigitValue('9'), 9);
  EXPECT_EQ(hexDigitValue('a'), 10);
  EXPECT_EQ(hexDigitValue('F'), 15);
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) EXPECT_EQ(hexDigitValue(c), -1) << int(c);
}

}  // namespace
}  // namespace tw
