#pragma once
// Moments as the local API writes them: UTC, RFC 3339, whole seconds, "Z".

#include <chrono>
#include <string>

namespace tw {

std::string rfc3339Utc(std::chrono::system_clock::time_point moment);
std::string rfc3339UtcNow();

}  // namespace tw
