#include "platform/linux/process.h"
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

std::string fileUrl(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : file.string()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

}  // namespace tw::platform
