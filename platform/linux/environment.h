#pragma once
// Environment variables as the Linux side reads them: an empty value counts
// as unset, as it does for the Windows folders.

#include <cstdlib>
#include <optional>
#include <string>

namespace tw::platform::detail {

inline std::optional<std::string> nonEmptyEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace tw::platform::detail
