#include "platform/platform.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

namespace tw::platform {

// The user's own temporary folder (under the profile, closed to other
// accounts by its inherited access list).
Result<std::filesystem::path> privateRunFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return Error("no temporary folder: " + detail::systemMessage(GetLastError()));
  const std::filesystem::path folder = std::filesystem::path(std::wstring(buffer, length)) / L"Trackwell";
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return Error("mkdir " + detail::utf8Path(folder) + ": " + detail::systemMessage(GetLastError()));
  }
  return folder;
}

}  // namespace tw::platform
