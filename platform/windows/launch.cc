#include "platform/file_url.h"
#include "platform/platform.h"
#include "platform/windows/wide_text.h"

namespace tw::platform {

void launch(const std::string& url) {
  // Edge in app mode gives the page a window of its own. It may sit under
  // either Program Files folder, or per-user under LOCALAPPDATA.
  for (const wchar_t* root : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
    auto folder = detail::nonEmptyEnvironment(root);
    if (!folder) continue;
    const std::filesystem::path edge = std::filesystem::path(*folder) / L"Microsoft" /
                                       L"Edge" / L"Application" / L"msedge.exe";
    std::error_code ignored;
    if (!std::filesystem::exists(edge, ignored)) continue;
    if (startDetached(edge, {"--app=" + url, "--no-first-run"})) return;
  }
  // The empty argument is the window title for "start", which would
  // otherwise take a quoted URL for one.
  (void)startDetached("cmd", {"/c", "start", "", url});
}

}  // namespace tw::platform

namespace tw::platform {

// Another account needs rights on a process that Windows grants only to its
// own user and administrators before it can read its command line.
bool commandLinesReadableByOtherUsers() { return false; }

std::string fileUrl(const std::filesystem::path& file) {
  std::string path = detail::utf8Path(file);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return detail::fileUrlOfSlashPath(path);
}

}  // namespace tw::platform
