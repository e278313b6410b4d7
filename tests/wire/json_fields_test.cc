// Reading JSON objects into fixed fields with the decoders' shared rules.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wire/json_fields.h"

namespace tw {
namespace {

// The starting values appear in no JSON text below, so a field still holding one was never
// written.
struct Pair {
  std::string name = "unset";
  std::int64_t count = -1;
};

// Also serves as the element reader of readObjectListOrNull. One field name has a capital and one
// has none, so case matching is met in both directions.
Status readPair(wire::JsonCursor& cursor, Pair& pair) {
  return readObjectFields(cursor, {
                                      {"Name", [&](wire::JsonCursor& c) { return readTextOrNull(c, pair.name); }},
                                      {"count", [&](wire::JsonCursor& c) { return readInt64OrNull(c, pair.count); }},
                                  });
}

TEST(JsonFields, KeysMatchExactlyThenWithoutLetterCaseAndOthersAreSkipped) {
  struct Case {
    std::string json;
    bool ok;
    std::string name;
    std::int64_t count;
  };
  const Case cases[] = {
      {R"({"Name":"a","count":2})", true, "a", 2},
      {R"({"NAME":"a","COUNT":2})", true, "a", 2},
      {R"({"name":"a","other":{"deep":[1,{"x":null}]}})", true, "a", -1},
      {R"({"Name":null,"count":null})", true, "unset", -1},  // null leaves a field as it was
      {"null", true, "unset", -1},
      {"{}", true, "unset", -1},
      {R"({"Name":"first","Name":"second"})", true, "second", -1},
      {R"({"Name":1})", false, "", 0},
      {R"({"count":"2"})", false, "", 0},
      {R"({"count":1.5})", false, "", 0},
      {R"({"count":9223372036854775808})", false, "", 0},
      {R"([])", false, "", 0},
      {R"({"Name":"a",})", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    wire::JsonCursor cursor(c.json);
    Pair pair;
    Status read = readPair(cursor, pair);
    ASSERT_EQ(read.ok(), c.ok);
    // After a failed read the fields may be half filled, so they are not compared; the name and
    // count in those rows are only fillers.
    if (!c.ok) continue;
    EXPECT_EQ(pair.name, c.name);
    EXPECT_EQ(pair.count, c.count);
  }
}

// The second text is split into two literals because the e of "elvin" is a hex digit and would be
// taken into the escape \xaa.
TEST(JsonFields, AKeyBeyondAsciiMatchesAFieldItFoldsTo) {
  // The Kelvin sign folds to "k": three bytes where the field has one. An
  // escaped key is decoded before it is matched, ASCII or not.
  for (const std::string json :
       {R"({"\u212Aelvin":5})", "{\"\xe2\x84\xaa" "elvin\":5}", R"({"KELVIN":5})", R"({"\u004bELVIN":5})"}) {
    SCOPED_TRACE(json);
    std::int64_t kelvin = 0;
    wire::JsonCursor cursor(json);
    const auto readKelvin = [&](wire::JsonCursor& c) { return readInt64OrNull(c, kelvin); };
    ASSERT_TRUE(readObjectFields(cursor, {{"kelvin", readKelvin}}).ok());
    EXPECT_EQ(kelvin, 5);
  }
}

// Step by step: "id" puts "l" in lower, "ID" puts "u" in upper, and "Id" then overwrites upper
// with "x". Lower keeping "l" shows that neither later key reached it.
TEST(JsonFields, AnExactKeyWinsOverAnEarlierFieldThatMatchesOnlyWithoutCase) {
  std::string upper = "unset", lower = "unset";
  wire::JsonCursor cursor(R"({"id":"l","ID":"u","Id":"x"})");
  ASSERT_TRUE(readObjectFields(cursor, {
                                           {"ID", [&](wire::JsonCursor& c) { return readTextOrNull(c, upper); }},
                                           {"id", [&](wire::JsonCursor& c) { return readTextOrNull(c, lower); }},
                                       })
                  .ok());
  // "Id" matches no field exactly, so it goes to the first that matches
  // without case.
  EXPECT_EQ(upper, "x");
  EXPECT_EQ(lower, "l");
}

TEST(JsonFields, RequireObjectOrNullReadsNothing) {
  for (const std::string json : {"{}", "null"}) {
    wire::JsonCursor cursor(json);
    ASSERT_TRUE(requireObjectOrNull(cursor).ok()) << json;
    // Skipping the whole value still works, so the check left the cursor in front of it.
    EXPECT_TRUE(cursor.skipValue().ok()) << json;
    EXPECT_TRUE(cursor.expectEnd().ok()) << json;
  }
  for (const std::string json : {"[]", "1", "\"x\"", "true"}) {
    wire::JsonCursor cursor(json);
    Status refused = requireObjectOrNull(cursor);
    ASSERT_FALSE(refused.ok()) << json;
    EXPECT_EQ(refused.error().message(), "expected an object") << json;
  }
}

TEST(JsonFields, ListsOfTextAndOfObjects) {
  struct Case {
    std::string json;
    bool ok;
    std::optional<std::vector<std::string>> list;
  };
  const Case cases[] = {
      {"null", true, std::nullopt},
      {"[]", true, std::vector<std::string>{}},
      {R"(["a",null,""])", true, std::vector<std::string>{"a", "", ""}},
      {R"(["a",1])", false, std::nullopt},
      {R"("a")", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    wire::JsonCursor cursor(c.json);
    // The list starts out filled: null has to clear it, and a list that is read has to replace it,
    // not add to it. A null inside the list becomes an empty text.
    std::optional<std::vector<std::string>> list = std::vector<std::string>{"before"};
    Status read = readTextListOrNull(cursor, list);
    ASSERT_EQ(read.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(list, c.list);
    }
  }

  // The third element has only a count, matched without case; its name is not taken from an
  // earlier element, as each starts from a new Pair.
  wire::JsonCursor objects(R"([{"name":"a"},null,{"COUNT":3}])");
  std::optional<std::vector<Pair>> pairs;
  ASSERT_TRUE(readObjectListOrNull(objects, pairs, readPair).ok());
  ASSERT_TRUE(pairs.has_value());
  ASSERT_EQ(pairs->size(), 3u);
  EXPECT_EQ((*pairs)[0].name, "a");
  EXPECT_EQ((*pairs)[1].name, "unset");  // a null element is a fresh element
  EXPECT_EQ((*pairs)[2].count, 3);
  // The list must be an array and its elements objects or null; [[]] fails on its element, {} on
  // the list itself.
  for (const std::string bad : {R"([1])", R"({})", R"([[]])"}) {
    wire::JsonCursor cursor(bad);
    EXPECT_FALSE(readObjectListOrNull(cursor, pairs, readPair).ok()) << bad;
  }
  // For null the optional ends without a value, which differs from the empty list that [] gives.
  wire::JsonCursor none("null");
  ASSERT_TRUE(readObjectListOrNull(none, pairs, readPair).ok());
  EXPECT_FALSE(pairs.has_value());
}

}  // namespace
}  // namespace tw
