/*
 * Answers from the environment where it can and asks the shell only as a fallback, whose allocated
 * string is freed on both exits.
 */
#include "platform/platform.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace tw::platform {

Result<std::filesystem::path> dataFolderBase() {
  if (auto local = detail::nonEmptyEnvironment(L"LOCALAPPDATA")) {
    return std::filesystem::path(*local);
  }
  // The roaming application-data folder, as the system reports it.
  PWSTR folder = nullptr;
  HRESULT result =
      SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  if (FAILED(result)) {
    CoTaskMemFree(folder);
    return Error(detail::systemMessage(static_cast<unsigned long>(result)));
  }
  // The path copies the text, so the shell's buffer can be freed before returning.
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path;
}

}  // namespace tw::platform
