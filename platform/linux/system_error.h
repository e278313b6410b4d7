#pragma once
// "operation PATH: reason" for a failed system call, the form every file and
// process error of the Linux side takes.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/result.h"

namespace tw::platform::detail {

inline Error systemError(std::string_view operation,
                         const std::filesystem::path& path, int errorNumber) {
  return Error(std::string(operation) + " " + path.string() + ": " +
               std::system_category().message(errorNumber));
}

}  // namespace tw::platform::detail
