// The service link's rules that need no network: the connection address
// rule, name matching against mail text, and the text rules under both.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/text/literal_set.h"
#include "host/inbox/occurrences.h"
#include "host/http/query_string.h"
#include "host/service/service_endpoint.h"
#include "host/text/unicode_text.h"

namespace tw {
namespace {

const std::string kNotSecure = "Enter a secure HTTPS connection URL without extra text";
const std::string kNotWorkers = "The connection URL must be a Cloudflare Workers address ending in .workers.dev";

struct EndpointCase {
  std::string typed;
  std::string expected;  // the service address, or the error message
};

TEST(ParseEndpoint, AcceptsOnlyABareHttpsWorkersHost) {
  const std::vector<EndpointCase> cases = {
      {"https://inbox.example.workers.dev", "https://inbox.example.workers.dev"},
      {"  HTTPS://Inbox.EXAMPLE.Workers.Dev \t", "https://inbox.example.workers.dev"},
      {"https://inbox.example.workers.dev?", "https://inbox.example.workers.dev"},
      {"https://inbox.example.workers.dev#", "https://inbox.example.workers.dev"},
      {"https://inbox.example.workers.dev:", "https://inbox.example.workers.dev"},
      {"https://a.workers.dev", "https://a.workers.dev"},
      // Extra text of any kind.
      {"https://inbox.example.workers.dev/", kNotSecure},
      {"https://inbox.example.workers.dev/v1", kNotSecure},
      {"https://inbox.example.workers.dev:443", kNotSecure},
      {"https://inbox.example.workers.dev?x=1", kNotSecure},
      {"https://inbox.example.workers.dev#top", kNotSecure},
      {"https://user@inbox.example.workers.dev", kNotSecure},
      {"https://user:secret@inbox.example.workers.dev", kNotSecure},
      {"http://inbox.example.workers.dev", kNotSecure},
      {"inbox.example.workers.dev", kNotSecure},
      {"https:inbox.example.workers.dev", kNotSecure},
      {"https://", kNotSecure},
      {"https://:", kNotSecure},
      {"", kNotSecure},
      {"https://inbox.example.workers.dev trailing", kNotSecure},
      {"https://in%62ox.example.workers.dev", kNotSecure},
      {"https://.workers.dev", kNotSecure},
      {"https://a..workers.dev", kNotSecure},
      // Secure addresses outside the hosting platform's domain.
      {"https://example.com", kNotWorkers},
      {"https://workers.dev", kNotWorkers},
      {"https://inbox.example.workers.dev.evil.com", kNotWorkers},
      {"https://inbox.notworkers.dev", kNotWorkers},
      {"https://inboxworkers.dev", kNotWorkers},
      {"https://[::1]", kNotWorkers},
  };
  for (const auto& c : cases) {
    auto parsed = parseEndpoint(c.typed);
    const std::string got = parsed.ok() ? *parsed : parsed.error().message();
    EXPECT_EQ(got, c.expected) << "typed: \"" << c.typed << "\"";
  }
}

// The plain search the automaton replaces, as the reference.
std::set<std::size_t> naiveMatches(const std::vector<std::string>& patterns, const std::string& text) {
  std::set<std::size_t> found;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (!patterns[i].empty() && text.find(patterns[i]) != std::string::npos) found.insert(i);
  }
  return found;
}

TEST(LiteralSet, FindsExactlyWhatAPlainSubstringSearchFinds) {
  // Small alphabets make overlaps, shared prefixes, patterns inside patterns
  // and repeats common, which is where fail links go wrong.
  std::mt19937 random(20240611);
  const std::string alphabet = "ab\xC3\xA9 ";
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> patterns(1 + random() % 40);
    for (auto& pattern : patterns) {
      const std::size_t length = random() % 7;
      for (std::size_t i = 0; i < length; ++i) pattern.push_back(alphabet[random() % alphabet.size()]);
    }
    std::string text;
    const std::size_t length = random() % 80;
    for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);

    const LiteralSet set(patterns);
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
  const LiteralSet set({"one", "two", "three", "one"});
  std::size_t calls = 0;
  set.forEachMatch("one two three", [&](std::size_t) { return ++calls < 2; });
  EXPECT_EQ(calls, 2u);
}

TEST(Occurrences, MatchesTrimmedLowerCasedNamesOfFourCharactersOrMore) {
  const std::map<std::string, std::string> names = {
      {"short", "Abc"},                // 3 characters: never
      {"four", "  Ruin \t"},           // trimmed to 4 characters
      {"accented", "\xC3\x89T\xC3\x89 NOIR"},  // "ÉTÉ NOIR" lower-cases to "été noir"
      {"three-code-points", "\xC3\x89t\xC3\xA9"},  // "Été": 5 bytes but 3 characters
      {"blank", "    "},
  };
  const std::string text = "abc ruin \xC3\xA9t\xC3\xA9 noir \xC3\xA9t\xC3\xA9";
  auto found = occurrences(text, names);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"accented", "four"}));
}

TEST(UnicodeText, CountsCharactersAndTrimsUnicodeSpace) {
  EXPECT_EQ(codePointCount("\xE6\x97\xA5\xE6\x9C\xAC"), 2u);  // two CJK characters, six bytes
  EXPECT_EQ(std::string(trimUnicodeSpace("\xE3\x80\x80 hi\xC2\xA0\n")), "hi");  // ideographic and no-break spaces
  EXPECT_EQ(lowerCaseText("\xC3\x89T\xC3\x89 \xCE\xA3"), "\xC3\xA9t\xC3\xA9 \xCF\x83");  // ÉTÉ Σ
}

TEST(QueryString, ReadsTheFirstValueAndEscapesLikeAForm) {
  EXPECT_EQ(firstQueryValue("q=lo+fi%21&q=second", "q").value_or("?"), "lo fi!");
  EXPECT_EQ(firstQueryValue("q=%zz&q=good", "q").value_or("?"), "good");
  EXPECT_EQ(firstQueryValue("offset=", "offset").value_or("?"), "");
  EXPECT_FALSE(firstQueryValue("other=1", "q").has_value());
  EXPECT_EQ(queryEscape("a b&c=d/\xC3\xA9-_.~"), "a+b%26c%3Dd%2F%C3%A9-_.~");
}

}  // namespace
}  // namespace tw
