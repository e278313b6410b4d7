// The stored record's JSON form: every key in its order, read back with the
// decoder rules.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/store/persistent_record.h"

namespace tw {
namespace {

// The expected texts are compared byte for byte, so a change in key order, spacing or escaping of
// the stored form fails here.
TEST(PersistentRecordTest, EncodesEveryKeyInItsOrder) {
  PersistentRecord empty;
  EXPECT_EQ(encodeRecord(empty),
            R"({"state":null,"rev":0,"account":{"endpoint":"","token":"","alias":""},"acked":null})");
  PersistentRecord full;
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
  // Keys match in any letter case, unknown keys are skipped and null leaves the default. A wrong
  // type, a fraction for rev, a top-level array or text after the object fails the whole parse.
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
    // In the failing rows rev and state are only fillers; there is no record to compare them with.
    if (!c.ok) continue;
    EXPECT_EQ(parsed->rev, c.rev);
    EXPECT_EQ(parsed->state, c.state);
  }
}

TEST(PersistentRecordTest, AccountAndAckedFieldsRoundTrip) {
  struct Case {
    std::string json;
    AccountInfo account;
    std::optional<std::vector<std::string>> acked;
  };
  const Case cases[] = {
      {R"({"account":{"ENDPOINT":"e","Token":"t","alias":null,"x":1}})", {"e", "t", ""}, std::nullopt},
      {R"({"account":null,"acked":null})", {}, std::nullopt},
      {R"({"acked":[]})", {}, std::vector<std::string>{}},
      {R"({"acked":["a",null,"\u00e9"]})", {}, std::vector<std::string>{"a", "", "\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto parsed = parseRecord(c.json);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(parsed->account, c.account);
    EXPECT_EQ(parsed->acked, c.acked);
    // A second trip through the encoder must keep the difference between no list and an empty
    // list.
    auto again = parseRecord(encodeRecord(*parsed));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *parsed);
  }
  // The state keeps its member order and number text, compacted.
  auto parsed = parseRecord(R"({"state": { "z" : 1.50, "a" : [ 1e2 ] }})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->state, R"({"z":1.50,"a":[1e2]})");
  // The token decides: it is enough alone, while an endpoint and an alias without it are not.
  EXPECT_TRUE(isConnected(AccountInfo{"", "t", ""}));
  EXPECT_FALSE(isConnected(AccountInfo{"e", "", "a"}));
}

}  // namespace
}  // namespace tw
