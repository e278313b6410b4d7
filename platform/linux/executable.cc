/*
 * Finds the running program through the kernel's own link, independent of the working directory,
 * and recognises Linux executables by their first bytes.
 */
#include <system_error>

#include "platform/platform.h"

namespace tw::platform {

Result<std::filesystem::path> executablePath() {
  std::error_code error;
  std::filesystem::path path =
      std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error("readlink /proc/self/exe: " + error.message());
  return path;
}

bool hasExecutableHeader(std::string_view firstBytes) {
  // Split in two because E is a hex digit and would extend the \x7f escape.
  return firstBytes.starts_with(std::string_view("\x7f" "ELF", 4));
}

std::string_view programFileName() { return "trackwell"; }
std::string_view updateFileName() { return "trackwell.update"; }

}  // namespace tw::platform
