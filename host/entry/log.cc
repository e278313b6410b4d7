/*
 * Builds a timestamped line in full, then sends it to standard error in one write and flushes it.
 */
#include "host/entry/log.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace tw {

void writeLogLine(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // The stamp takes 20 characters and a terminator.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp;
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tw
