// Finding many fixed strings in a text in one pass.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/text/literal_set.h"

namespace tw {
namespace {

// The plain search the automaton replaces, as the reference.
std::set<std::size_t> naiveMatches(const std::vector<std::string>& patterns, const std::string& text) {
  std::set<std::size_t> found;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // find("") succeeds in any text, so empty patterns are left out here to match the rule that
    // they are never reported. Equal patterns each keep their own index.
    if (!patterns[i].empty() && text.find(patterns[i]) != std::string::npos) found.insert(i);
  }
  return found;
}

TEST(LiteralSet, FindsExactlyWhatAPlainSubstringSearchFinds) {
  // Small alphabets make overlaps, shared prefixes, patterns inside patterns
  // and repeats common, which is where fail links go wrong.
  std::mt19937 random(20240611);
  // The two bytes of one accented letter are drawn separately, so patterns can begin or end inside
  // a character.
  const std::string alphabet = "ab\xC3\xA9 ";
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> patterns(1 + random() % 40);
    for (auto& pattern : patterns) {
      // Lengths run from 0 to 6, so empty and repeated patterns turn up too.
      const std::size_t length = random() % 7;
      for (std::size_t i = 0; i < length; ++i) pattern.push_back(alphabet[random() % alphabet.size()]);
    }
    std::string text;
    const std::size_t length = random() % 80;
    for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);

    const LiteralSet set(patterns);
    // A multiset keeps repeats. Once the sets agree, equal sizes prove that each index came once.
    std::multiset<std::size_t> reported;
    set.forEachMatch(text, [&](std::size_t index) {
      reported.insert(index);
      return true;
    });
    const auto expected = naiveMatches(patterns, text);
    EXPECT_EQ(std::set<std::size_t>(reported.begin(), reported.end()), expected) << "text: " << text;
    EXPECT_EQ(reported.size(), expected.size()) << "an index was reported twice; text: " << text;
  }
}

TEST(LiteralSet, StopsWhenTheCallerHasEnough) {
  // The text holds all four patterns, "one" counting as index 0 and 3, so without the early stop
  // there would be four calls. The second call returns false and ends the search.
  const LiteralSet set({"one", "two", "three", "one"});
  std::size_t calls = 0;
  set.forEachMatch("one two three", [&](std::size_t) { return ++calls < 2; });
  EXPECT_EQ(calls, 2u);
}

TEST(LiteralSet, EdgeCases) {
  struct Case {
    std::vector<std::string> patterns;
    std::string text;
    std::set<std::size_t> found;
  };
  // In "ushers", "she" starts at 1 and both "he" and "hers" at 2, while "his" is absent: {0, 1,
  // 3}. "aa" occurs three times in "aaaa" but is reported once. The explicit lengths keep the zero
  // byte inside the strings.
  const Case cases[] = {
      {{}, "anything", {}},
      {{""}, "", {}},
      {{"", "a"}, "a", {1}},
      {{"abc"}, "ab", {}},
      {{"abc"}, "abc", {0}},
      {{"aa", "aaa"}, "aaaa", {0, 1}},
      {{"he", "she", "his", "hers"}, "ushers", {0, 1, 3}},
      {{"b", "ab", "cab"}, "cab", {0, 1, 2}},
      {{"\xC3\xA9"}, "caf\xC3\xA9", {0}},
      {{std::string("a\0b", 3)}, std::string("xa\0by", 5), {0}},
      {{"\xFF\xFE"}, "\xFF\xFE", {0}},
      {{"Abc"}, "abc", {}},  // bytes, not letters: the caller lower-cases
  };
  for (const auto& c : cases) {
    const LiteralSet set(c.patterns);
    std::set<std::size_t> found;
    set.forEachMatch(c.text, [&](std::size_t index) {
      // insert() gives false in second when the index is already there.
      EXPECT_TRUE(found.insert(index).second) << index << " twice";
      return true;
    });
    EXPECT_EQ(found, c.found) << c.text;
  }
}

}  // namespace
}  // namespace tw
