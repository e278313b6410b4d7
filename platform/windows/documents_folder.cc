#include "platform/platform.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace tw::platform {

// The Documents folder as the system reports it: moved to another drive or
// kept by OneDrive, the known folder follows it. The path stays wide, so a
// folder such as "C:\Users\Дарья\Documents" arrives whole.
Result<std::filesystem::path> documentsFolder() {
  PWSTR folder = nullptr;
  HRESULT result = SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &folder);
  if (FAILED(result)) {
    CoTaskMemFree(folder);
    return Error(detail::systemMessage(static_cast<unsigned long>(result)));
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path;
}

}  // namespace tw::platform
