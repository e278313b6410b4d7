/*
 * Turns a system-clock moment into UTC text by splitting it into a calendar day and the time left
 * within that day.
 */
#include "host/text/rfc3339_time.h"

#include <cstdio>

namespace tw {

std::string rfc3339Utc(std::chrono::system_clock::time_point moment) {
  // Floor rounds towards the past even before 1970, where a plain cast would round towards zero:
  // half a second before the epoch becomes 23:59:59 on 1969-12-31.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(moment);
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{seconds - day};
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ",
                                   static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                                   static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
                                   static_cast<long>(time.minutes().count()),
                                   static_cast<long long>(time.seconds().count()));
  return std::string(text, static_cast<std::size_t>(length));
}

std::string rfc3339UtcNow() { return rfc3339Utc(std::chrono::system_clock::now()); }

}  // namespace tw
