// Moments in the API's form: UTC, whole seconds, "Z".

#include <chrono>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "host/text/rfc3339_time.h"

namespace tw {
namespace {

using namespace std::chrono;

TEST(Rfc3339Time, FormatsUtcAndDropsFractionsOfASecond) {
  struct Case {
    system_clock::time_point moment;
    std::string text;
  };
  // Fractions are cut, not rounded: 23:59:59.999 on 29 February would otherwise become 1 March.
  // The 2038 case is one second past 2^31 - 1, which falls at 03:14:07.
  const Case cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00Z"},
      {sys_days{2024y / February / 29} + 23h + 59min + 59s + 999ms, "2024-02-29T23:59:59Z"},
      {sys_days{2000y / January / 1} + 9h + 5min + 7s, "2000-01-01T09:05:07Z"},
      {sys_days{1999y / December / 31} + 12h + 1ms, "1999-12-31T12:00:00Z"},
      {sys_days{2038y / January / 19} + 3h + 14min + 8s, "2038-01-19T03:14:08Z"},  // past 32-bit seconds
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339Utc(c.moment), c.text);
}

TEST(Rfc3339Time, NowIsTheSameFormAtTheCurrentMoment) {
  // The second may change during the call, so the time is taken on both sides and either one is
  // accepted.
  const auto before = floor<seconds>(system_clock::now());
  const std::string now = rfc3339UtcNow();
  const auto after = floor<seconds>(system_clock::now());
  // regex_match has to cover the whole string, so a fraction or an offset would fail.
  ASSERT_TRUE(std::regex_match(now, std::regex("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z"))) << now;
  EXPECT_TRUE(now == rfc3339Utc(before) || now == rfc3339Utc(after)) << now;
}

}  // namespace
}  // namespace tw
