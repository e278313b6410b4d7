/*
 * Finds the running program's own file by retrying with a growing buffer, and holds the Windows
 * file names and header check.
 */
#include "platform/platform.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

namespace tw::platform {

Result<std::filesystem::path> executablePath() {
  // The path may be longer than MAX_PATH; a full buffer means "truncated".
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(),
                                      static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return Error("GetModuleFileNameW: " + detail::systemMessage(GetLastError()));
    }
    // The length excludes the terminating NUL, so a path that fits is strictly shorter than the
    // buffer.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    // Doubling from 260 reaches 16640, then 33280; a path that fills even that ends in an error.
    if (buffer.size() >= 32768) {
      return Error("GetModuleFileNameW: " +
                   detail::systemMessage(ERROR_INSUFFICIENT_BUFFER));
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool hasExecutableHeader(std::string_view firstBytes) {
  return firstBytes.starts_with("MZ");
}

std::string_view programFileName() { return "Trackwell.exe"; }
std::string_view updateFileName() { return "Trackwell.update.exe"; }

}  // namespace tw::platform
