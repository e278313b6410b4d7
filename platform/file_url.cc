#include "platform/file_url.h"

namespace tw::platform::detail {

std::string fileUrlOfSlashPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // A drive path ("C:/…") needs the slash an absolute path already begins with.
  std::string url = path.starts_with('/') ? "file://" : "file:///";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~' || c == ':';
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

}  // namespace tw::platform::detail
