// Text rules that count in characters: lower-casing, counting, trimming.

#include <gtest/gtest.h>

#include <string>

#include "host/text/unicode_text.h"

namespace tw {
namespace {

TEST(UnicodeText, CountsCharactersAndTrimsUnicodeSpace) {
  EXPECT_EQ(codePointCount("\xE6\x97\xA5\xE6\x9C\xAC"), 2u);  // two CJK characters, six bytes
  EXPECT_EQ(std::string(trimUnicodeSpace("\xE3\x80\x80 hi\xC2\xA0\n")), "hi");  // ideographic and no-break spaces
  EXPECT_EQ(lowerCaseText("\xC3\x89T\xC3\x89 \xCE\xA3"), "\xC3\xA9t\xC3\xA9 \xCF\x83");  // ÉTÉ Σ
}

TEST(UnicodeText, CountTable) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"abcd", 4},
      {"\xC3\x89t\xC3\xA9", 3},          // "Été": 5 bytes
      {"\xF0\x9F\x8E\xB5", 1},            // one character outside the BMP
      {"\xFF\xFEz", 3},                    // bytes that are not UTF-8 count one each
      {"\xC3", 1},                         // a cut character
      {"\xE6\x97", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(codePointCount(c.text), c.count) << c.text;
}

TEST(UnicodeText, TrimTable) {
  struct Case {
    std::string text, trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\xC2\x85x\xC2\x85", "x"},                        // U+0085
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},                // line and paragraph separators
      {"\xE2\x80\x83 a b \xE2\x80\xAF", "a b"},           // em space, narrow no-break space
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero width space is not white space
      {"\xFF x \xFF", "\xFF x \xFF"},                       // stray bytes stay
      {" \xC3", "\xC3"},
      {"\xC3\xA9 ", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(trimUnicodeSpace(c.text)), c.trimmed) << c.text;
}

TEST(UnicodeText, LowerCaseIsOneToOneAndLeavesBrokenBytes) {
  EXPECT_EQ(lowerCaseText("ABC xyz 123"), "abc xyz 123");
  EXPECT_EQ(lowerCaseText("\xC4\xB0"), "i");                   // U+0130 maps simply to "i"
  EXPECT_EQ(lowerCaseText("\xE1\xBA\x9E"), "\xC3\x9F");        // capital sharp s to sharp s
  EXPECT_EQ(lowerCaseText("\xFF" "A\xC3"), "\xFF" "a\xC3");
}

}  // namespace
}  // namespace tw
