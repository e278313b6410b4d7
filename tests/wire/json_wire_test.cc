/*
 * Checks the JSON writers and the pull reader, JsonCursor, against exact texts and exact error
 * messages. The writers encode a built value, compact raw JSON text or escape wire text to ASCII;
 * the cursor reads, skips or compacts a text in place. Tables of invalid UTF-8 and of malformed
 * JSON are shared between tests, and appendCompacted is the reference that the cursor's own
 * compaction is measured by. Walking a container has a fixed order: begin it, ask for the next
 * member or element, consume that value, repeat until the answer is false, then expectEnd after
 * the outermost value. Output strings start out holding some text where a test must show that
 * writing appends, or that a failure changes nothing.
 */
#include "wire/json_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tw::wire {
namespace {

using namespace std::string_literals;
using nlohmann::json;

// Input and expected result of one conversion. Whether the surrounding quotes are part of the two
// texts differs from table to table: kInvalidUtf8 has none, and its users add them.
struct TextCase {
  std::string input;
  std::string expected;
};

// appendString reports no status: bytes that are not UTF-8 are replaced in the output instead of
// being refused.
std::string stringLiteral(std::string_view text) {
  std::string out;
  appendString(out, text);
  return out;
}

// Compacts text that must be valid. A failure marks the running test but still returns, so the
// caller's comparison runs too; the message after << is evaluated only on failure, when there is
// an error to ask for.
std::string compacted(std::string_view raw) {
  std::string out;
  const Status status = appendCompacted(out, raw);
  EXPECT_TRUE(status.ok()) << raw << ": " << status.error().message();
  return out;
}

// Reserves the full length first, since some callers ask for millions of repeats.
std::string repeated(std::string_view unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Every invalid UTF-8 class, replaced once per maximal invalid subpart.
const std::vector<TextCase> kInvalidUtf8 = {
    {"\x80", "\\ufffd"},                                    // stray continuation
    {"\x80\xbf", "\\ufffd\\ufffd"},                         // two stray continuations
    {"\xc0\xaf", "\\ufffd\\ufffd"},                         // overlong "/" in two bytes
    {"\xc1\xbf", "\\ufffd\\ufffd"},                         // overlong in two bytes
    {"\xe0\x80\xaf", "\\ufffd\\ufffd\\ufffd"},              // overlong in three bytes
    {"\xf0\x80\x80\xaf", "\\ufffd\\ufffd\\ufffd\\ufffd"},   // overlong in four bytes
    {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},              // UTF-16 surrogate D800
    {"\xed\xbf\xbf", "\\ufffd\\ufffd\\ufffd"},              // UTF-16 surrogate DFFF
    {"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},   // U+110000
    {"\xf5\x80\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},   // lead byte beyond F4
    {"\xfe", "\\ufffd"},
    {"\xff", "\\ufffd"},
    {"\xc3", "\\ufffd"},                                    // truncated at the end
    {"\xe2\x82", "\\ufffd"},                                // truncated, one subpart
    {"\xf0\x9f\x98", "\\ufffd"},                            // truncated, one subpart
    {"\xe2\x82" "a", "\\ufffda"},                           // cut short by ASCII
    {"\xf0\x9f" "\xc3\xa9", "\\ufffd\xc3\xa9"},             // cut short by a valid character
    {"a\xc3" "b\xc3", "a\\ufffdb\\ufffd"},
};

TEST(AppendStringTest, EscapesAsTheWireFormRequires) {
  const std::vector<TextCase> cases = {
      {"", R"("")"},
      {"plain text 123", R"("plain text 123")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"a/b", R"("a/b")"},
      {"\n\r\t", R"("\n\r\t")"},
      {"\b\f", R"("\u0008\u000c")"},
      {"\0\x01\x1f"s, R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<script>&amp;", R"("\u003cscript\u003e\u0026amp;")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"\xe2\x80\xa7\xe2\x80\xaa", "\"\xe2\x80\xa7\xe2\x80\xaa\""},  // neighbours stay raw
      {"é€😀\xef\xbf\xbf", "\"é€😀\xef\xbf\xbf\""},
      {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},  // U+10FFFF is the last valid one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stringLiteral(c.input), c.expected) << c.input;
  }
  for (const auto& c : kInvalidUtf8) {
    EXPECT_EQ(stringLiteral(c.input), "\"" + c.expected + "\"") << c.input;
  }
}

TEST(AppendStringTest, AppendsAfterExistingText) {
  // The opening quote must come after the text already there, which shows that the call appends
  // and does not assign.
  std::string out = "x=";
  appendString(out, "<");
  EXPECT_EQ(out, R"(x="\u003c")");
}

// The order in "a" follows the first bytes: Z is 5A, list 6C, z 7A, then 7F, and é starts with C3.
// Compared as signed characters, é would come first instead.
TEST(EncodeTest, SortsKeysByUnsignedBytesAtEveryLevel) {
  json value;
  value["b"] = 1;
  value["a"]["é"] = 1;
  value["a"]["z"] = 2;
  value["a"]["Z"] = 3;
  value["a"]["\x7f"] = 4;
  // Objects inside an array are sorted too, while the array keeps its own order. The second object
  // has two keys beyond ASCII, where C3 BF goes before E2 82 AC.
  value["a"]["list"] = json::array({json{{"y", 1}, {"x", 2}}, json{{"\xe2\x82\xac", 1}, {"\xc3\xbf", 2}}});
  EXPECT_EQ(encode(value),
            "{\"a\":{\"Z\":3,\"list\":[{\"x\":2,\"y\":1},{\"\xc3\xbf\":2,\"\xe2\x82\xac\":1}],"
            "\"z\":2,\"\x7f\":4,\"é\":1},\"b\":1}");
}

TEST(EncodeTest, WritesEachKindCompactly) {
  json escapedKey;
  escapedKey["<k>"] = "v&\xe2\x80\xa8\xff";
  const std::vector<std::pair<json, std::string>> cases = {
      {json(nullptr), "null"},
      {json(true), "true"},
      {json(false), "false"},
      {json::object(), "{}"},
      {json::array(), "[]"},
      {json::array({1, "two", nullptr, json::array(), json::object()}), R"([1,"two",null,[],{}])"},
      {json{{"error", "Not found"}}, R"({"error":"Not found"})"},
      {escapedKey, R"({"\u003ck\u003e":"v\u0026\u2028\ufffd"})"},
      {json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {json(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {json(0), "0"},
      {json(-17), "-17"},
  };
  // The largest unsigned value lies above the signed range, so it would come out negative if every
  // integer were written as a signed one.
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(encode(value), expected);
  }
}

// Whole numbers have no ".0", and plain digits are used from 0.000001 up to below 1e21; outside
// that range an exponent appears, with a plus sign when positive and without leading zeros, as in
// 1e-7. NaN and the infinities have no JSON form and become null.
TEST(EncodeTest, WritesFloatsInShortestRoundTripForm) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.5, "1.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0, "1"},
      {-2.0, "-2"},
      {0.0, "0"},
      {-0.0, "-0"},
      {123456.789, "123456.789"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {-2.5e-8, "-2.5e-8"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [number, expected] : cases) {
    EXPECT_EQ(encode(json(number)), expected) << number;
    // Reading the text back must give the same double. Zero and negative zero compare equal, so
    // the sign of -0 is held only by the text comparison above. NaN and the infinities are left
    // out because null is not a number.
    if (std::isfinite(number)) {
      EXPECT_EQ(json::parse(expected).get<double>(), number) << expected;
    }
  }
}

// Writing is not bound by the limit of 10,000 levels that applies to reading: 200,000 nested
// arrays must come out whole, without one stack frame per level.
TEST(EncodeTest, DeeplyNestedBuiltValueDoesNotRecurse) {
  constexpr std::size_t kDepth = 200'000;
  json root = json::array();
  // Points at the innermost array so far. Each array gets just one element and is not touched
  // again after the pointer has moved into it, so the pointer stays valid. The loop starts at 1
  // because root is the first level.
  json* inner = &root;
  for (std::size_t i = 1; i < kDepth; ++i) {
    inner->push_back(json::array());
    inner = &inner->back();
  }
  const std::string text = encode(root);
  EXPECT_EQ(text, repeated("[", kDepth) + repeated("]", kDepth));
}

// Space, tab, newline and carriage return are dropped around every token, also inside empty
// containers, so { } becomes {} and [ ] becomes [].
TEST(AppendCompactedTest, RemovesEveryKindOfWhitespace) {
  EXPECT_EQ(compacted(" \t\n\r{ \"a\" \t:\r\n[ 1 ,\t2 ] ,\n\n\"b\" : { } , \"c\":[ ]}\r\n\t "),
            R"({"a":[1,2],"b":{},"c":[]})");
  // Inside a string, spaces are content and stay.
  EXPECT_EQ(compacted("\"  spaces stay inside  \""), "\"  spaces stay inside  \"");
}

TEST(AppendCompactedTest, KeepsMemberOrderNumberTextAndEscapes) {
  const std::vector<TextCase> cases = {
      {R"({"b":1,"a":2,"b":3})", R"({"b":1,"a":2,"b":3})"},
      {R"({ "z" : { "y" : 1 , "x" : 2 } , "a" : 0 })", R"({"z":{"y":1,"x":2},"a":0})"},
      {"[1.0, 1e5, -0, 1E+2, 0.5E-3, -0.0e-0, 100]", "[1.0,1e5,-0,1E+2,0.5E-3,-0.0e-0,100]"},
      {"[12345678901234567890123, -99999999999999999999999999.5e999]",
       "[12345678901234567890123,-99999999999999999999999999.5e999]"},
      {R"(["\u0041\/\n\"\\\b\f\r\t\uD83D\ude00\ud800"])", R"(["\u0041\/\n\"\\\b\f\r\t\uD83D\ude00\ud800"])"},
      {R"(["\u003c already escaped"])", R"(["\u003c already escaped"])"},
      {"  true ", "true"},
      {"false", "false"},
      {"\nnull\n", "null"},
      {"0", "0"},
      {"-1.25e-10", "-1.25e-10"},
      {R"("")", R"("")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compacted(c.input), c.expected) << c.input;
  }
}

// Raw characters that the wire form escapes are rewritten in keys and in values alike. This is the
// one place where compaction changes the text of a string; characters that need no escape, such as
// é and 0x7F, stay raw.
TEST(AppendCompactedTest, EscapesUnsafeCharactersInsideStrings) {
  EXPECT_EQ(compacted(R"({"<a>": "x & y</script>"})"), R"({"\u003ca\u003e":"x \u0026 y\u003c/script\u003e"})");
  EXPECT_EQ(compacted("[\"line\xe2\x80\xa8para\xe2\x80\xa9\"]"), R"(["line\u2028para\u2029"])");
  EXPECT_EQ(compacted("\"é€😀\x7f\""), "\"é€😀\x7f\"");
  // Several of these inputs end in the middle of a character, directly before the closing quote.
  // That quote must still end the string and not be swallowed as the missing byte.
  for (const auto& c : kInvalidUtf8) {
    EXPECT_EQ(compacted("\"" + c.input + "\""), "\"" + c.expected + "\"") << c.input;
    EXPECT_EQ(compacted("{\"" + c.input + "\":1}"), "{\"" + c.expected + "\":1}") << c.input;
  }
}

TEST(AppendCompactedTest, AppendsAfterExistingText) {
  std::string out = "prefix:";
  // Only the whitespace of the input is dropped; the text already in the output stays in front.
  ASSERT_TRUE(appendCompacted(out, " [ 1 ] ").ok());
  EXPECT_EQ(out, "prefix:[1]");
}

// Starts from a string that is not empty, so every use also checks that appendAsciiOnly adds to
// its output. The prefix is seven characters long and is cut off again before the result is
// returned.
std::string asciiOnly(std::string_view wire) {
  std::string out = "prefix:";
  appendAsciiOnly(out, wire);
  EXPECT_EQ(out.substr(0, 7), "prefix:");
  return out.substr(7);
}

TEST(AppendAsciiOnlyTest, EscapesEachCharacterBeyondAscii) {
  const std::vector<TextCase> cases = {
      {R"({"a":[1,true,null,"plain \u003c\u2028"]})", R"({"a":[1,true,null,"plain \u003c\u2028"]})"},
      {"\"\x7f\"", "\"\x7f\""},
      {"\"caf\xc3\xa9\"", R"("caf\u00e9")"},
      {"{\"\xd7\xa9\xd7\x99\xd7\xa8\":\"\xe5\xa4\x9c\xe2\x82\xac\"}", R"({"\u05e9\u05d9\u05e8":"\u591c\u20ac"})"},
      // Beyond U+FFFF: a surrogate pair, as JSON writes it.
      {"\"\xf0\x9f\x8e\xb5\xf4\x8f\xbf\xbf\"", R"("\ud83c\udfb5\udbff\udfff")"},
      // Never in wire text, but never passed on either.
      {"\"\xff\xe2\x82\"", R"("\ufffd\ufffd")"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(asciiOnly(c.input), c.expected) << c.input;
}

TEST(AppendAsciiOnlyTest, KeepsTheValueWhereverTheCharacterFallsInARun) {
  // Runs are stepped over eight bytes at a time: the character at every
  // place in and around one step.
  for (std::size_t before = 0; before < 20; ++before) {
    // A two-byte character is followed directly by a four-byte one, with 19 letters shared out
    // around the pair. The text is thus always 29 bytes long, and the pair starts at offset 2 in
    // the first round and at 21 in the last.
    const std::string wire = "[\"" + std::string(before, 'x') + "\xd8\xa3\xf0\x9f\x98\x80" + std::string(19 - before, 'y') + "\"]";
    const std::string out = asciiOnly(wire);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) << out;
    // Both texts are parsed and the values compared, so a letter lost or doubled at the edge of a
    // step would show.
    EXPECT_EQ(json::parse(out), json::parse(wire)) << out;
  }
}

// The message is compared in full. Where a table also holds inputs that succeed, the expected text
// is "ok".
struct MalformedCase {
  std::string input;
  std::string error;
};

// Two kinds of failure are told apart. If more text could still have made the input valid, as with
// 1. or tru, the message is about the end of input; otherwise it names the first character that
// cannot stand there and the place. The grammar decides how far a value goes: in 01 the 0 is a
// complete number, so the 1 counts as data after it. Entries with a null byte need the s suffix,
// or the literal would end there.
const std::vector<MalformedCase> kMalformed = {
    {"", "unexpected end of JSON input"},
    {" \n\t ", "unexpected end of JSON input"},
    {"{", "unexpected end of JSON input"},
    {"[1,", "unexpected end of JSON input"},
    {R"({"a")", "unexpected end of JSON input"},
    {R"({"a":)", "unexpected end of JSON input"},
    {R"("abc)", "unexpected end of JSON input"},
    {R"("abc\)", "unexpected end of JSON input"},
    {R"("\u12)", "unexpected end of JSON input"},
    {"-", "unexpected end of JSON input"},
    {"1.", "unexpected end of JSON input"},
    {"1e", "unexpected end of JSON input"},
    {"1e+", "unexpected end of JSON input"},
    {"tru", "unexpected end of JSON input"},
    {"nul", "unexpected end of JSON input"},
    {"[1,]", "invalid character ']' looking for beginning of value"},
    {"[,1]", "invalid character ',' looking for beginning of value"},
    {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
    {"{a:1}", "invalid character 'a' looking for beginning of object key string"},
    {"{1:1}", "invalid character '1' looking for beginning of object key string"},
    {R"({"a"})", "invalid character '}' after object key"},
    {R"({"a" 1})", "invalid character '1' after object key"},
    {R"({"a"=1})", "invalid character '=' after object key"},
    {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
    {R"({"a":1])", "invalid character ']' after object key:value pair"},
    {"[1 2]", "invalid character '2' after array element"},
    {"[1}", "invalid character '}' after array element"},
    {"[true false]", "invalid character 'f' after array element"},
    {"[01]", "invalid character '1' after array element"},
    {"+1", "invalid character '+' looking for beginning of value"},
    {".5", "invalid character '.' looking for beginning of value"},
    {"-a", "invalid character 'a' in numeric literal"},
    {"-Infinity", "invalid character 'I' in numeric literal"},
    {"[1.]", "invalid character ']' after decimal point in numeric literal"},
    {"[1.e5]", "invalid character 'e' after decimal point in numeric literal"},
    {"[1e]", "invalid character ']' in exponent of numeric literal"},
    {"[1e+]", "invalid character ']' in exponent of numeric literal"},
    {"NaN", "invalid character 'N' looking for beginning of value"},
    {"Infinity", "invalid character 'I' looking for beginning of value"},
    {"True", "invalid character 'T' looking for beginning of value"},
    {"trUe", "invalid character 'U' in literal true (expecting 'u')"},
    {"fals", "unexpected end of JSON input"},
    {"falsy", "invalid character 'y' in literal false (expecting 'e')"},
    {"nulL", "invalid character 'L' in literal null (expecting 'l')"},
    {"'a'", "invalid character '\\'' looking for beginning of value"},
    {"\"a\nb\"", "invalid character '\\n' in string literal"},
    {"\"a\tb\"", "invalid character '\\t' in string literal"},
    {"\"a\x01\"", "invalid character '\\x01' in string literal"},
    {"\"\0\""s, "invalid character '\\x00' in string literal"},
    {R"("\x41")", "invalid character 'x' in string escape code"},
    {R"("\U0041")", "invalid character 'U' in string escape code"},
    {R"("\')", "invalid character '\\'' in string escape code"},
    {R"("\u12G4")", "invalid character 'G' in \\u hexadecimal character escape"},
    {R"("\u12")", "invalid character '\"' in \\u hexadecimal character escape"},
    {"/* note */ 1", "invalid character '/' looking for beginning of value"},
    {"\xef\xbb\xbf{}", "invalid character '\\xef' looking for beginning of value"},  // byte order mark
    {"[\f1]", "invalid character '\\x0c' looking for beginning of value"},
    {"[\v1]", "invalid character '\\x0b' looking for beginning of value"},
    {"\xc2\xa0" "1", "invalid character '\\xc2' looking for beginning of value"},  // no-break space
    // Trailing data after one complete value.
    {"01", "invalid character '1' after top-level value"},
    {"0x10", "invalid character 'x' after top-level value"},
    {"[1]]", "invalid character ']' after top-level value"},
    {"[1] [2]", "invalid character '[' after top-level value"},
    {"{} x", "invalid character 'x' after top-level value"},
    {"1 2", "invalid character '2' after top-level value"},
    {"null,", "invalid character ',' after top-level value"},
    {"\"a\"\"b\"", "invalid character '\"' after top-level value"},
    {"1\0"s, "invalid character '\\x00' after top-level value"},
};

TEST(AppendCompactedTest, RejectsMalformedInputAndLeavesOutputAlone) {
  for (const auto& c : kMalformed) {
    // Much of this input is partly valid, [1,] for instance, so output written before the error is
    // met would show up after "kept".
    std::string out = "kept";
    const Status status = appendCompacted(out, c.input);
    ASSERT_FALSE(status.ok()) << c.input;
    EXPECT_EQ(status.error().message(), c.error) << c.input;
    EXPECT_EQ(out, "kept") << c.input;
  }
}

// A document with every construct, ending in whitespace so that the prefixes
// that hold the whole value are complete too.
const std::string kSampleDocument =
    " {\"songs\": [{\"id\": \"s1\", \"title\": \"Caf\xc3\xa9 <Live> & \\\"more\\\" \\u00e9\\ud83d\\ude00\","
    " \"plays\": -12.5e+3, \"tags\": [], \"meta\": {}}, true, false, null, 0, 1E-2],"
    " \"rev\": 42}\n ";

TEST(AppendCompactedTest, EveryTruncationFailsCleanlyUnlessTheValueIsComplete) {
  const std::string whole = compacted(kSampleDocument);
  // The length at which the last closing brace is included. The document goes on with a newline
  // and a space, so the last three lengths hold the complete value and have to succeed.
  const std::size_t completeFrom = kSampleDocument.rfind('}') + 1;
  // The upper bound is included, so the whole document is tried as well as every shorter prefix,
  // the empty one among them. Some prefixes end inside the two bytes of é or inside an escape.
  for (std::size_t length = 0; length <= kSampleDocument.size(); ++length) {
    const std::string_view prefix(kSampleDocument.data(), length);
    std::string out = "kept";
    const Status status = appendCompacted(out, prefix);
    if (length >= completeFrom) {
      ASSERT_TRUE(status.ok()) << length;
      // Trailing whitespace adds nothing, so all complete prefixes give the same output.
      EXPECT_EQ(out, "kept" + whole);
    } else {
      ASSERT_FALSE(status.ok()) << length;
      EXPECT_EQ(out, "kept") << length;
    }
  }
}

// A number has no closing character, so the end of the input decides whether it is complete.
// Cutting -12.5e+3 short gives a valid number after a digit of the whole part or the fraction, but
// not after the minus, the point, the e or the exponent's sign.
TEST(AppendCompactedTest, TruncatedTopLevelNumberIsCompleteOnlyAtGrammarBoundaries) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"-", false},  {"-1", true},      {"-12", true},      {"-12.", false},
      {"-12.5", true}, {"-12.5e", false}, {"-12.5e+", false}, {"-12.5e+3", true},
  };
  for (const auto& [text, complete] : cases) {
    std::string out;
    EXPECT_EQ(appendCompacted(out, text).ok(), complete) << text;
  }
}

TEST(AppendCompactedTest, NestingLimitIsTenThousand) {
  const auto nestedArrays = [](std::size_t depth) { return repeated("[", depth) + repeated("]", depth); };
  // The innermost object is empty and each outer one holds it under "a": depth 3 gives
  // {"a":{"a":{}}}, with two wrappers around the last {}.
  const auto nestedObjects = [](std::size_t depth) {
    return repeated("{\"a\":", depth - 1) + "{}" + repeated("}", depth - 1);
  };
  std::string out;
  EXPECT_TRUE(appendCompacted(out, nestedArrays(10'000)).ok());
  EXPECT_EQ(out, nestedArrays(10'000));
  // Emptied because the next call would append to the arrays.
  out.clear();
  EXPECT_TRUE(appendCompacted(out, nestedObjects(10'000)).ok());
  EXPECT_EQ(out, nestedObjects(10'000));
  // One level more than allowed is refused for both kinds of container, with the output left as it
  // was.
  for (const std::string& tooDeep : {nestedArrays(10'001), nestedObjects(10'001)}) {
    out = "kept";
    const Status status = appendCompacted(out, tooDeep);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), "exceeded max depth");
    EXPECT_EQ(out, "kept");
  }
}

// The text never closes a bracket, yet the error is the depth and not the end of input: the check
// stops at level 10,001 and does not go through all five million.
TEST(AppendCompactedTest, HugeNestingFailsWithoutExhaustingTheStack) {
  std::string out;
  const Status unclosed = appendCompacted(out, repeated("[", 5'000'000));
  ASSERT_FALSE(unclosed.ok());
  EXPECT_EQ(unclosed.error().message(), "exceeded max depth");
  EXPECT_TRUE(out.empty());
}

// Leading whitespace is passed over before the kind is decided. Both true and false report
// boolean, and a minus sign counts as the start of a number. A character that can start no value,
// or a text with only whitespace, gives the same message as the compactor does.
TEST(JsonCursorTest, PeekNamesTheKindOfTheNextValue) {
  const std::vector<std::pair<std::string, Kind>> cases = {
      {" null", Kind::null},  {"true", Kind::boolean},    {"\tfalse", Kind::boolean}, {"-1", Kind::number},
      {"7", Kind::number},    {"\"s\"", Kind::string},    {"\n[", Kind::array},       {"{", Kind::object},
  };
  for (const auto& [text, kind] : cases) {
    JsonCursor cursor(text);
    auto peeked = cursor.peek();
    ASSERT_TRUE(peeked.ok()) << text;
    EXPECT_EQ(*peeked, kind) << text;
  }
  JsonCursor stray("  x");
  EXPECT_EQ(stray.peek().error().message(), "invalid character 'x' looking for beginning of value");
  JsonCursor empty("   ");
  EXPECT_EQ(empty.peek().error().message(), "unexpected end of JSON input");
}

TEST(JsonCursorTest, ReadInt64AcceptsOnlyIntegersThatFit) {
  // The value is compared only where ok is true and the error only where it is false; the other
  // one is a filler.
  struct Case {
    std::string text;
    bool ok;
    std::int64_t value;
    std::string error;
  };
  // The negative limit has a magnitude one above the positive one, so 9223372036854775808 is out
  // of range but fits with a minus. A point or an exponent is refused even when the number is
  // whole, as in 1.0 and 1e2. Text that is not valid JSON gets the parser's message, not "expected
  // an integer".
  const std::vector<Case> cases = {
      {"0", true, 0, ""},
      {"-0", true, 0, ""},
      {" 42 ", true, 42, ""},
      {"-17", true, -17, ""},
      {"9223372036854775807", true, 9223372036854775807, ""},
      {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min(), ""},
      {"9223372036854775808", false, 0, "integer out of range"},
      {"-9223372036854775809", false, 0, "integer out of range"},
      {"100000000000000000000000", false, 0, "integer out of range"},
      {"1.0", false, 0, "expected an integer"},
      {"1e2", false, 0, "expected an integer"},
      {"1E2", false, 0, "expected an integer"},
      {"\"1\"", false, 0, "expected an integer"},
      {"true", false, 0, "expected an integer"},
      {"null", false, 0, "expected an integer"},
      {"-", false, 0, "unexpected end of JSON input"},
      {"-x", false, 0, "invalid character 'x' in numeric literal"},
      {"+1", false, 0, "invalid character '+' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    JsonCursor cursor(c.text);
    auto value = cursor.readInt64();
    ASSERT_EQ(value.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*value, c.value) << c.text;
      // For " 42 " this also shows that whitespace after the number is no obstacle.
      EXPECT_TRUE(cursor.expectEnd().ok()) << c.text;
    } else {
      EXPECT_EQ(value.error().message(), c.error) << c.text;
    }
  }
}

TEST(JsonCursorTest, ReadStringUnescapes) {
  const std::vector<TextCase> cases = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u00E9\u20ac")", "Aéé€"},
      {R"("\u0000")", "\0"s},
      {R"("\ud83d\ude00")", "😀"},
      {R"("\uD83D\uDE00")", "😀"},
      {R"("\ud83d")", "\xef\xbf\xbd"},                      // lone high surrogate
      {R"("\ud83dx")", "\xef\xbf\xbdx"},
      {R"("\ude00")", "\xef\xbf\xbd"},                      // lone low surrogate
      {R"("\ude00\ud83d")", "\xef\xbf\xbd\xef\xbf\xbd"},    // pair in the wrong order
      {R"("\ud83d\ud83d\ude00")", "\xef\xbf\xbd😀"},        // high, then a full pair
      {R"("\ud83d\u0041")", "\xef\xbf\xbd" "A"},
      {R"("\ud83d\n")", "\xef\xbf\xbd\n"},
      {"\"<b> & \xe2\x80\xa8\"", "<b> & \xe2\x80\xa8"},     // only the wire form escapes these
      {"\"é😀\"", "é😀"},
      {"\"a\xff" "b\xe2\x82\"", "a\xef\xbf\xbd" "b\xef\xbf\xbd"},
      {"\"\xed\xa0\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    JsonCursor cursor(c.input);
    auto text = cursor.readString();
    ASSERT_TRUE(text.ok()) << c.input << ": " << text.error().message();
    EXPECT_EQ(*text, c.expected) << c.input;
    EXPECT_TRUE(cursor.expectEnd().ok()) << c.input;

    // Into a string that already holds longer text, as a field does.
    JsonCursor again(c.input);
    // Forty characters are more than any expected text has, so a leftover tail would show, and so
    // would text added at the end.
    std::string target(40, 'x');
    ASSERT_TRUE(again.readString(target).ok()) << c.input;
    EXPECT_EQ(target, c.expected) << c.input;
  }
}

TEST(JsonCursorTest, ReadStringRejectsBrokenLiterals) {
  const std::vector<MalformedCase> cases = {
      {R"("abc)", "unexpected end of JSON input"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {R"("\q")", "invalid character 'q' in string escape code"},
      {R"("\u00g0")", "invalid character 'g' in \\u hexadecimal character escape"},
      {R"("\ud83d\uZZZZ")", "invalid character 'Z' in \\u hexadecimal character escape"},
      {R"("\ud83d\u)", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    JsonCursor cursor(c.input);
    auto text = cursor.readString();
    ASSERT_FALSE(text.ok()) << c.input;
    EXPECT_EQ(text.error().message(), c.error) << c.input;

    // A field read into keeps what it held.
    JsonCursor again(c.input);
    // Some of these literals go wrong after valid characters, as "abc without its closing quote
    // does, so text decoded up to that point must not reach the target.
    std::string target = "kept";
    EXPECT_FALSE(again.readString(target).ok()) << c.input;
    EXPECT_EQ(target, "kept") << c.input;
  }
}

TEST(JsonCursorTest, ReadingTheWrongKindNamesWhatWasExpected) {
  struct Case {
    std::string text;
    std::string error;
    std::function<std::string(JsonCursor&)> read;
  };
  // Generic because the readers return different result types; ok() and error() are all it needs
  // from them. It turns each outcome into one text, with "ok" for success, so that every row can
  // be compared in the same way.
  const auto message = [](const auto& result) { return result.ok() ? "ok"s : result.error().message(); };
  // A well-formed value of another kind gives "expected ...". Where the text itself is malformed,
  // the grammar error comes first: fakse read as a boolean names the k, and a } read as a string
  // is no beginning of a value.
  const std::vector<Case> cases = {
      {"1", "expected a string", [&](JsonCursor& c) { return message(c.readString()); }},
      {"null", "expected a string", [&](JsonCursor& c) { return message(c.readString()); }},
      {"\"1\"", "expected a number", [&](JsonCursor& c) { return message(c.readNumber()); }},
      {"[]", "expected a boolean", [&](JsonCursor& c) { return message(c.readBool()); }},
      {"false", "expected null", [&](JsonCursor& c) { return message(c.readNull()); }},
      {"[]", "expected an object", [&](JsonCursor& c) { return message(c.beginObject()); }},
      {"{}", "expected an array", [&](JsonCursor& c) { return message(c.beginArray()); }},
      {"}", "invalid character '}' looking for beginning of value",
       [&](JsonCursor& c) { return message(c.readString()); }},
      {"nul", "unexpected end of JSON input", [&](JsonCursor& c) { return message(c.readNull()); }},
      {"tru", "unexpected end of JSON input", [&](JsonCursor& c) { return message(c.readBool()); }},
      {"fakse", "invalid character 'k' in literal false (expecting 'l')",
       [&](JsonCursor& c) { return message(c.readBool()); }},
      {"1.", "unexpected end of JSON input", [&](JsonCursor& c) { return message(c.readNumber()); }},
  };
  for (const auto& c : cases) {
    JsonCursor cursor(c.text);
    EXPECT_EQ(c.read(cursor), c.error) << c.text;
  }
}

TEST(JsonCursorTest, WalksObjectsAndArrays) {
  JsonCursor cursor(R"( { "name" : "Ann", "n" : [ 1 , -2.5e3 , true , null ] , "empty" : { } , "none":[] } )");
  std::string key;
  ASSERT_TRUE(cursor.beginObject().ok());

  // The outer * takes the bool out of the result: true means the key has been read and the cursor
  // stands before its value. That value has to be consumed before the next call.
  ASSERT_TRUE(*cursor.nextMember(key));
  EXPECT_EQ(key, "name");
  EXPECT_EQ(*cursor.readString(), "Ann");

  ASSERT_TRUE(*cursor.nextMember(key));
  EXPECT_EQ(key, "n");
  ASSERT_TRUE(cursor.beginArray().ok());
  ASSERT_TRUE(*cursor.nextElement());
  EXPECT_EQ(*cursor.readInt64(), 1);
  ASSERT_TRUE(*cursor.nextElement());
  // readNumber gives the number's text as it was written, not a converted value.
  EXPECT_EQ(*cursor.readNumber(), "-2.5e3");
  ASSERT_TRUE(*cursor.nextElement());
  EXPECT_TRUE(*cursor.readBool());
  ASSERT_TRUE(*cursor.nextElement());
  EXPECT_TRUE(cursor.readNull().ok());
  // The answer false also steps past the closing bracket, which is why the next call can go on
  // with the outer object's members.
  EXPECT_FALSE(*cursor.nextElement());

  ASSERT_TRUE(*cursor.nextMember(key));
  EXPECT_EQ(key, "empty");
  ASSERT_TRUE(cursor.beginObject().ok());
  // An empty object answers false at the first call, and the key then holds nothing new.
  EXPECT_FALSE(*cursor.nextMember(key));

  ASSERT_TRUE(*cursor.nextMember(key));
  EXPECT_EQ(key, "none");
  ASSERT_TRUE(cursor.beginArray().ok());
  EXPECT_FALSE(*cursor.nextElement());

  // This closes the outermost object; only now can expectEnd succeed.
  EXPECT_FALSE(*cursor.nextMember(key));
  EXPECT_TRUE(cursor.expectEnd().ok());
}

// Keys are decoded like any other string, surrogate pairs included, so a caller can compare them
// with plain names.
TEST(JsonCursorTest, MemberKeysAreUnescaped) {
  JsonCursor cursor(R"({"\u0041\ud83d\ude00":1})");
  std::string key;
  ASSERT_TRUE(cursor.beginObject().ok());
  ASSERT_TRUE(*cursor.nextMember(key));
  EXPECT_EQ(key, "A😀");
}

TEST(JsonCursorTest, MemberKeysReadAsViewsMatchTheCopiedOnes) {
  // Plain keys view the input, escaped ones are decoded into the scratch
  // string, one after another through the same scratch.
  const std::string text = R"({"id":1,"so\u006egId":2,"":3,"\"q\"":4,"pl<&>":5,"é":6})";
  const std::vector<std::string> expected = {"id", "songId", "", "\"q\"", "pl<&>", "é"};
  // Two cursors walk the same text in step, one copying each key into a string and the other
  // returning a view.
  JsonCursor copied(text);
  JsonCursor viewed(text);
  ASSERT_TRUE(copied.beginObject().ok());
  ASSERT_TRUE(viewed.beginObject().ok());
  std::string key;
  std::string scratch;
  std::string_view view;
  for (const std::string& want : expected) {
    ASSERT_TRUE(*copied.nextMember(key));
    // The view may point into scratch, which the next escaped key overwrites, so it is compared
    // before the following call.
    ASSERT_TRUE(*viewed.nextMember(scratch, view));
    EXPECT_EQ(key, want);
    EXPECT_EQ(view, want);
    // The values do not matter here, but each must be stepped over on both cursors before either
    // can move to its next key.
    ASSERT_TRUE(copied.skipValue().ok());
    ASSERT_TRUE(viewed.skipValue().ok());
  }
  EXPECT_FALSE(*copied.nextMember(key));
  EXPECT_FALSE(*viewed.nextMember(scratch, view));
  EXPECT_TRUE(viewed.expectEnd().ok());
}

// Reads an object whose members are numbers, or an array of numbers, until
// the first error, which it returns.
std::string firstContainerError(const std::string& text) {
  JsonCursor cursor(text);
  // Any opening brace in the text makes it count as an object, so an array given to this function
  // must not contain one.
  const bool isObject = text.find('{') != std::string::npos;
  Status begun = isObject ? cursor.beginObject() : cursor.beginArray();
  if (!begun.ok()) return begun.error().message();
  for (;;) {
    std::string key;
    auto more = isObject ? cursor.nextMember(key) : cursor.nextElement();
    if (!more.ok()) return more.error().message();
    if (!*more) break;
    // Every value is read as a number; the callers' texts hold no other kind, so the errors come
    // from the container around the numbers.
    auto number = cursor.readNumber();
    if (!number.ok()) return number.error().message();
  }
  Status end = cursor.expectEnd();
  return end.ok() ? "ok" : end.error().message();
}

// Steps over every member of an object, one value after another, inside
// the cursor; the first error, or "ok".
std::string errorSkippingEveryMember(const std::string& text) {
  JsonCursor cursor(text);
  Status begun = cursor.beginObject();
  if (!begun.ok()) return begun.error().message();
  std::string scratch;
  std::string_view key;
  // The test on the key refuses every name, so this single call passes over all members and comes
  // back with false at the closing brace, or with the first error on the way.
  auto more = cursor.nextMember(scratch, key, [](std::string_view) { return false; });
  if (!more.ok()) return more.error().message();
  if (*more) return "a member was taken";
  Status end = cursor.expectEnd();
  return end.ok() ? "ok" : end.error().message();
}

// In [01] the number ends after the 0, so it is the following nextElement that complains about the
// 1. Data after the closed container is found by expectEnd, whose message is "unexpected trailing
// data", not the longer one appendCompacted gives for the same mistake.
TEST(JsonCursorTest, ContainerErrorsReadLikeAParser) {
  const std::vector<MalformedCase> cases = {
      {R"({"a":1,"b":2})", "ok"},
      {"[1,2]", "ok"},
      {R"({"a"})", "invalid character '}' after object key"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {R"({a:1})", "invalid character 'a' looking for beginning of object key string"},
      {R"({"a":1)", "unexpected end of JSON input"},
      {R"({"a":1,)", "unexpected end of JSON input"},
      {R"({"a")", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"[1,2", "unexpected end of JSON input"},
      {"[01]", "invalid character '1' after array element"},
      {"[1]2", "unexpected trailing data"},
      {R"({"a":1}{})", "unexpected trailing data"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstContainerError(c.input), c.error) << c.input;
    // Members stepped over inside the cursor fail as the ones read do.
    if (c.input.find('{') != std::string::npos) {
      EXPECT_EQ(errorSkippingEveryMember(c.input), c.error) << c.input;
    }
  }
}

// The span runs from the first to the last byte of the value: whitespace inside it stays,
// whitespace around it is left out, and bytes that are not UTF-8 are kept and not replaced.
TEST(JsonCursorTest, SkipValueGivesTheExactInputSpan) {
  const std::vector<TextCase> cases = {
      {"  {\"a\" : [1, 2]}  ", "{\"a\" : [1, 2]}"},
      {"\n-1.5E+3 ", "-1.5E+3"},
      {R"( "x\"y\u0041" )", R"("x\"y\u0041")"},
      {"[ ]", "[ ]"},
      {" true", "true"},
      {"null", "null"},
      {"{\"<\":\"\xff\"}", "{\"<\":\"\xff\"}"},
  };
  for (const auto& c : cases) {
    JsonCursor cursor(c.input);
    std::string_view raw;
    ASSERT_TRUE(cursor.skipValue(&raw).ok()) << c.input;
    EXPECT_EQ(raw, c.expected) << c.input;
    // The offset stands right behind the value, before any trailing whitespace. In the first row
    // the value starts at 2 and is 14 bytes long, so the offset is 16 although the text is longer.
    EXPECT_EQ(cursor.offset(), c.input.find(c.expected) + c.expected.size()) << c.input;
    EXPECT_TRUE(cursor.expectEnd().ok()) << c.input;
  }
}

TEST(JsonCursorTest, SkipValueInsideAnObjectLeavesTheCursorOnTheNextMember) {
  JsonCursor cursor(R"({"skip": [1, {"y": "z"}, []] , "keep": 7})");
  std::string key;
  std::string_view raw;
  ASSERT_TRUE(cursor.beginObject().ok());
  ASSERT_TRUE(*cursor.nextMember(key));
  // The nested containers are skipped in one step, and the caller does not have to ask for their
  // elements.
  ASSERT_TRUE(cursor.skipValue(&raw).ok());
  EXPECT_EQ(raw, R"([1, {"y": "z"}, []])");
  // The space and the comma after the skipped value are left to this call, which passes over both.
  ASSERT_TRUE(*cursor.nextMember(key));
  EXPECT_EQ(key, "keep");
  EXPECT_EQ(*cursor.readInt64(), 7);
  EXPECT_FALSE(*cursor.nextMember(key));
  EXPECT_TRUE(cursor.expectEnd().ok());
}

TEST(JsonCursorTest, SkipValueRejectsWhatCompactionRejects) {
  for (const auto& c : kMalformed) {
    JsonCursor cursor(c.input);
    Status skipped = cursor.skipValue();
    // In inputs such as 1 2 or null, the first value is fine and only the end check can fail. The
    // messages are not compared, since expectEnd words trailing data in its own way.
    if (skipped.ok()) skipped = cursor.expectEnd();
    EXPECT_FALSE(skipped.ok()) << c.input;
  }
}

TEST(JsonCursorTest, SkipValueFailsOnEveryTruncation) {
  const std::size_t completeFrom = kSampleDocument.rfind('}') + 1;
  // Stops below the first complete length: from there on skipValue would succeed, as it does not
  // look at what follows the value.
  for (std::size_t length = 0; length < completeFrom; ++length) {
    JsonCursor cursor(std::string_view(kSampleDocument.data(), length));
    EXPECT_FALSE(cursor.skipValue().ok()) << length;
  }
}

// Only the four JSON whitespace characters may remain. Each row holds one good value first, which
// is skipped, so any failure is due to the rest of the text.
TEST(JsonCursorTest, ExpectEndAllowsOnlyWhitespace) {
  const std::vector<MalformedCase> cases = {
      {"1", "ok"},
      {"1 \n\t\r ", "ok"},
      {"1 2", "unexpected trailing data"},
      {"{}x", "unexpected trailing data"},
      {"[1][2]", "unexpected trailing data"},
      {"\"a\" \"b\"", "unexpected trailing data"},
      {"null,", "unexpected trailing data"},
      {"0 0", "unexpected trailing data"},
  };
  for (const auto& c : cases) {
    JsonCursor cursor(c.input);
    ASSERT_TRUE(cursor.skipValue().ok()) << c.input;
    const Status end = cursor.expectEnd();
    EXPECT_EQ(end.ok() ? "ok"s : end.error().message(), c.error) << c.input;
  }
}

TEST(JsonCursorTest, NestingLimitCountsOpenContainers) {
  const auto nested = [](std::size_t depth) { return repeated("[", depth) + repeated("]", depth); };
  // The cursor reads the caller's text in place, so each text outlives it.
  const std::string deepest = nested(10'000);
  const std::string tooDeep = nested(10'001);
  // The two brackets opened by hand count as well: 2 and 9,998 make exactly 10,000 levels, while 2
  // and 9,999 in the next text make one too many.
  const std::string deepestInside = "[[" + nested(9'998) + "]]";
  const std::string tooDeepInside = "[[" + nested(9'999) + "]]";
  const std::string opening = repeated("[", 10'001);
  const std::string huge = repeated("[", 5'000'000);
  {
    JsonCursor cursor(deepest);
    EXPECT_TRUE(cursor.skipValue().ok());
  }
  {
    JsonCursor cursor(tooDeep);
    EXPECT_EQ(cursor.skipValue().error().message(), "exceeded max depth");
  }
  {
    // Containers opened by the caller count toward the limit of a skipped value.
    JsonCursor cursor(deepestInside);
    ASSERT_TRUE(cursor.beginArray().ok());
    ASSERT_TRUE(*cursor.nextElement());
    ASSERT_TRUE(cursor.beginArray().ok());
    ASSERT_TRUE(*cursor.nextElement());
    EXPECT_TRUE(cursor.skipValue().ok());
  }
  {
    JsonCursor cursor(tooDeepInside);
    ASSERT_TRUE(cursor.beginArray().ok());
    ASSERT_TRUE(*cursor.nextElement());
    ASSERT_TRUE(cursor.beginArray().ok());
    ASSERT_TRUE(*cursor.nextElement());
    EXPECT_EQ(cursor.skipValue().error().message(), "exceeded max depth");
  }
  {
    JsonCursor cursor(opening);
    // Each round opens one array and moves on to its first element, which is the next bracket.
    // After 10,000 rounds the limit is reached, and opening one more must fail although the text
    // has another bracket.
    for (int i = 0; i < 10'000; ++i) {
      ASSERT_TRUE(cursor.beginArray().ok()) << i;
      ASSERT_TRUE(*cursor.nextElement()) << i;
    }
    EXPECT_EQ(cursor.beginArray().error().message(), "exceeded max depth");
  }
  {
    // Five million open brackets must end in the depth error and not in an exhausted stack.
    JsonCursor cursor(huge);
    EXPECT_EQ(cursor.skipValue().error().message(), "exceeded max depth");
  }
}

// Keys that match can differ in byte length: the Kelvin sign has three bytes and k has one, so
// unequal lengths alone prove nothing. Folding does not remove accents or join combining marks.
// One byte that is not UTF-8 takes the whole key out of folding, so A and a before FF no longer
// match.
TEST(KeysMatchIgnoringCaseTest, FoldsLetterCase) {
  struct Case {
    std::string a;
    std::string b;
    bool match;
  };
  const std::vector<Case> cases = {
      {"", "", true},
      {"", "a", false},
      {"state", "state", true},
      {"State", "state", true},
      {"ACKED", "acked", true},
      {"aCcOuNt", "AcCoUnT", true},
      {"rev", "revs", false},
      {"rev", "re", false},
      {"a_b-1", "A_B-1", true},
      {"@", "`", false},  // differ only in the bit that separates ASCII cases
      {"[", "{", false},
      {"Ä", "ä", true},
      {"ÄRGER", "ärger", true},
      {"Ä", "a", false},
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},
      {"σ", "ς", true},  // final sigma folds to sigma
      {"\xe2\x84\xaa", "k", true},  // Kelvin sign
      {"\xc5\xbf", "S", true},      // long s
      {"é", "e\xcc\x81", false},    // no normalisation: precomposed vs combining accent
      // utf8proc folds fully, so sharp s matches "ss" in either case form.
      {"ß", "ss", true},
      {"ß", "SS", true},
      {"ẞ", "ß", true},
      {"Straße", "STRASSE", true},
      // Text that is not UTF-8 only matches byte for byte.
      {"A\xff", "a\xff", false},
      {"\xff", "\xff", true},
      {"\xff", "\xfe", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keysMatchIgnoringCase(c.a, c.b), c.match) << c.a << " / " << c.b;
    // The result must not depend on which of the two is the field name, so each pair is also tried
    // the other way round.
    EXPECT_EQ(keysMatchIgnoringCase(c.b, c.a), c.match) << c.b << " / " << c.a;
  }
}

// compactValue reads a member's value and writes what appendCompacted would
// write for its raw text, leaving the cursor on the next member.
// Compacts `value`, the member "x" of an object, with `compact`; checks the
// output and the raw span against appendCompacted, and that reading goes on
// with the member "y" after it.
void expectCompactedAsMember(
    const std::string& value,
    const std::function<Status(JsonCursor&, std::string&, std::string_view&)>& compact) {
  SCOPED_TRACE(value);
  // Whitespace stands on both sides of the value, so a raw span that took in any of it would
  // differ from the value. The member "y" after it shows where the cursor was left.
  const std::string text = "{\"x\": " + value + " , \"y\":2}";
  JsonCursor cursor(text);
  // A failed ASSERT leaves only this function; the test that called it goes on with its next
  // statements.
  ASSERT_TRUE(cursor.beginObject().ok());
  std::string key;
  ASSERT_TRUE(*cursor.nextMember(key));
  std::string out = "kept:";
  std::string_view raw;
  ASSERT_TRUE(compact(cursor, out, raw).ok());
  EXPECT_EQ(raw, value);
  std::string expected = "kept:";
  // The expected text is produced by appendCompacted from the value alone, starting from the same
  // prefix, so the two ways are held to the same output byte for byte.
  ASSERT_TRUE(appendCompacted(expected, value).ok());
  EXPECT_EQ(out, expected);
  ASSERT_TRUE(*cursor.nextMember(key));
  EXPECT_EQ(key, "y");
  EXPECT_EQ(*cursor.readInt64(), 2);
  EXPECT_FALSE(*cursor.nextMember(key));
  EXPECT_TRUE(cursor.expectEnd().ok());
}

TEST(JsonCursorCompactValue, MatchesAppendCompactedAndKeepsReading) {
  // The values cover number spelling, member order, escapes, an invalid byte, a bare literal and
  // an empty array with a space in it.
  const std::string values[] = {
      "{ \"b\" : [1.50, -0, 1E+2] , \"a\":\"<&>\\u0041\\u2028\" }",
      "\"caf\xc3\xa9 \xff\"",
      "null",
      "[ ]",
  };
  for (const auto& value : values) {
    expectCompactedAsMember(value, [](JsonCursor& cursor, std::string& out, std::string_view& raw) {
      return cursor.compactValue(out, &raw);
    });
  }

  std::string out = "kept";
  JsonCursor broken("[1, 2, }");
  // The error comes only after two good elements, and still nothing of them may be left in the
  // output. The raw span is optional and is not asked for here.
  EXPECT_FALSE(broken.compactValue(out).ok());
  EXPECT_EQ(out, "kept");
}

// Plain text is stepped over several bytes at a time, so every character
// that needs a closer look is tried at every position of such a step, in
// strings long and short, as a key and as a value.
TEST(AppendCompactedTest, EveryCharacterIsSeenWhereverItFallsInALongString) {
  // Escapes and valid characters are expected back as they were, except those the wire form
  // escapes. The last two inputs are characters cut short; they are followed by a letter or
  // directly by the closing quote, and give one replacement either way.
  const std::vector<TextCase> specials = {
      {"\\\"", "\\\""},          {"\\\\", "\\\\"},         {"\\n", "\\n"},
      {"\\u00e9", "\\u00e9"},    {"<", "\\u003c"},         {">", "\\u003e"},
      {"&", "\\u0026"},          {"\x7f", "\x7f"},         {"\xc3\xa9", "\xc3\xa9"},
      {"\xe2\x80\x94", "\xe2\x80\x94"},                    {"\xe9\x9f\xb3", "\xe9\x9f\xb3"},
      {"\xe2\x80\xa8", "\\u2028"}, {"\xe2\x80\xa9", "\\u2029"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},            {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
      {"\xe1\x80", "\\ufffd"},   {"\xc3", "\\ufffd"},
  };
  for (const auto& c : specials) {
    // Up to 33 letters in front move the character across every offset of a step of up to 32
    // bytes, and one beyond it.
    for (std::size_t before = 0; before <= 33; ++before) {
      for (std::size_t after : {0, 1, 7, 8, 9, 23}) {
        SCOPED_TRACE(c.input + " after " + std::to_string(before) + " before " + std::to_string(after));
        const std::string a(before, 'a');
        const std::string b(after, 'b');
        // The letters change sides between key and value, so each round tries two different
        // positions for the same character.
        EXPECT_EQ(compacted("{\"" + a + c.input + b + "\" : \"" + b + c.input + a + "\"}"),
                  "{\"" + a + c.expected + b + "\":\"" + b + c.expected + a + "\"}");
      }
    }
  }
  // Raw control characters are errors inside a string, tab and newline too. Nine letters follow,
  // so the character is not simply the last one before the quote.
  for (std::string control : {"\x01"s, "\x1f"s, "\t"s, "\n"s}) {
    for (std::size_t before = 0; before <= 33; ++before) {
      std::string out;
      EXPECT_FALSE(appendCompacted(out, "\"" + std::string(before, 'a') + control + "aaaaaaaaa\"").ok())
          << before;
    }
  }
}

// Reads "pick" from an object while the same pass compacts it.
Status readPick(JsonCursor& cursor, std::string& pick) {
  TW_TRY(cursor.beginObject());
  std::string key;
  for (;;) {
    TW_TRY_ASSIGN(bool more, cursor.nextMember(key));
    if (!more) return {};
    // Only a member of the outermost object counts. In {"z":{"pick":1},"pick":"..."} the inner one
    // is passed over together with the value of z. If the key came twice, the later text would
    // replace the earlier.
    if (key == "pick") {
      TW_TRY_ASSIGN(pick, cursor.readString());
    } else {
      // An unread value has to be stepped over, or the next call for a member would stand before a
      // value and not before a comma.
      TW_TRY(cursor.skipValue());
    }
  }
}

// The same, with the members it does not read stepped over by the cursor.
Status readPickSkippingTheRest(JsonCursor& cursor, std::string& pick) {
  TW_TRY(cursor.beginObject());
  std::string scratch;
  std::string_view key;
  for (;;) {
    // The cursor hands back only keys that the test accepts, so no comparison is needed
    // afterwards, and false still means the object has ended.
    TW_TRY_ASSIGN(bool more, cursor.nextMember(scratch, key, [](std::string_view k) { return k == "pick"; }));
    if (!more) return {};
    TW_TRY_ASSIGN(pick, cursor.readString());
  }
}

TEST(JsonCursorCompactValue, WhileReadingGivesWhatCompactValueGivesAndWhatTheReaderRead) {
  struct Case {
    std::string value;
    std::string picked;  // empty where the reader fails
  };
  const std::vector<Case> cases = {
      {"{ \"pick\" : \"a<b\\u0041\" , \"n\" : [ 1.50 , true , null , { } ] }", "a<bA"},
      {"{\"z\":{\"pick\":1},\"pick\":\"caf\xc3\xa9 \xff\"}", "caf\xc3\xa9 \xef\xbf\xbd"},
      // Valid JSON the reader cannot take: compacted all the same.
      {"{\"a\":[1,{\"b\":2}],\"pick\":7,\"c\":\"&\"}", ""},
      {"[ {\"pick\":\"x\"} ]", ""},
      {"null", ""},
  };
  using Reader = Status (*)(JsonCursor&, std::string&);
  // Both readers have to give the same results, whether the members they do not want are skipped
  // by them or inside the cursor.
  for (const Reader reader : {&readPick, &readPickSkippingTheRest}) {
    for (const auto& c : cases) {
      std::string picked;
      // The reader's own result, kept apart from the status that compactValueWhileReading returns.
      // A reader that fails, because "pick" is 7 or the value is an array, leaves the compaction a
      // success; malformed JSON makes the call itself fail.
      Status outcome;
      expectCompactedAsMember(c.value, [&](JsonCursor& cursor, std::string& out, std::string_view& raw) {
        return cursor.compactValueWhileReading(
            out, &raw, [&](JsonCursor& value) { return reader(value, picked); }, outcome);
      });
      // An empty picked text in the table marks a row where the reader must fail, so no row can
      // expect an empty string as a good result.
      EXPECT_EQ(outcome.ok(), !c.picked.empty()) << c.value;
      if (outcome.ok()) {
        EXPECT_EQ(picked, c.picked);
      }
    }

    // In some of these the fault lies behind "pick", so the reader may already have taken the text
    // when it is found. For [1, 2, } both readers give up at once because it is no object, and the
    // fault further on must still be noticed.
    for (std::string broken : {"{\"pick\":\"x\",}"s, "{\"pick\":\"x\" \"y\":1}"s, "[1, 2, }"s, "{\"a\":[1,"s,
                               "{\"pick\":\"x"s, "{\"pi"s, "{\"pick\":\"a\x01b\"}"s, "{\"a\":[1,}"s}) {
      SCOPED_TRACE(broken);
      std::string out = "kept";
      Status outcome;
      std::string picked;
      JsonCursor cursor(broken);
      EXPECT_FALSE(cursor
                       .compactValueWhileReading(
                           out, nullptr, [&](JsonCursor& value) { return reader(value, picked); },
                           outcome)
                       .ok());
      // The output has to be untouched even though it was being written while the reader went
      // along.
      EXPECT_EQ(out, "kept");
    }
  }
}

TEST(JsonCursorCompactValue, KeysAndStringsReadWhileCompactingAreEchoedInWireForm) {
  // Plain ASCII literals take a shorter way than the rest; both must read
  // and echo alike wherever the first special character falls.
  const std::vector<TextCase> specials = {
      {"", ""},           {"<", "<"},           {"&", "&"},       {"\\u0041", "A"},   {"\\\"", "\""},
      {"\xc3\xa9", "\xc3\xa9"}, {"\xe2\x80\xa8", "\xe2\x80\xa8"}, {"\xff", "\xef\xbf\xbd"},
  };
  for (const auto& c : specials) {
    // The lengths lie on and next to 8, 16 and 32, where a stepwise scan would change from one
    // step to the next.
    for (std::size_t before : {0, 1, 7, 8, 15, 16, 17, 31, 32, 33}) {
      const std::string a(before, 'a');
      // The key has a k in front, so its special character sits one place further into the literal
      // than the one in the value.
      const std::string text = "{\"k" + a + c.input + "\": \"" + a + c.input + "\"}";
      SCOPED_TRACE(text);
      std::string out;
      std::string key;
      std::string value;
      Status outcome;
      JsonCursor cursor(text);
      ASSERT_TRUE(cursor
                      .compactValueWhileReading(
                          out, nullptr,
                          [&](JsonCursor& read) -> Status {
                            TW_TRY(read.beginObject());
                            TW_TRY_ASSIGN(bool more, read.nextMember(key));
                            if (!more) return Error("no member");
                            TW_TRY_ASSIGN(value, read.readString());
                            // Asked once more so that the object is read to its end. The key is
                            // compared afterwards, so a call that finds no further member must
                            // leave it as it was.
                            TW_TRY_ASSIGN(more, read.nextMember(key));
                            return more ? Error("a second member") : Status{};
                          },
                          outcome)
                      .ok());
      ASSERT_TRUE(outcome.ok()) << outcome.error().message();
      // Compaction along with reading must give the same text as compaction alone.
      EXPECT_EQ(out, compacted(text));
      EXPECT_EQ(key, "k" + a + c.expected);
      EXPECT_EQ(value, a + c.expected);
    }
  }
}

}  // namespace
}  // namespace tw::wire
