#include "platform/linux/process.h"
#include "platform/file_url.h"
#include "platform/platform.h"

namespace tw::platform {

void launch(const std::string& url) {
  // A Chromium-family browser gives the page its own window without tabs;
  // any other browser is reached through the desktop's default handler.
  for (const char* browser : {"chromium", "google-chrome", "microsoft-edge"}) {
    auto path = detail::findOnPath(browser);
    if (!path) continue;
    if (startDetached(*path, {"--app=" + url, "--no-first-run"})) return;
    break;
  }
  (void)startDetached("xdg-open", {url});
}

}  // namespace tw::platform

namespace tw::platform {

// Every account can list /proc/<pid>/cmdline.
bool commandLinesReadableByOtherUsers() { return true; }

std::string fileUrl(const std::filesystem::path& file) { return detail::fileUrlOfSlashPath(file.string()); }

}  // namespace tw::platform
