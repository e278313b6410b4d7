#pragma once
// Paths as UTF-8 text and back. The program's text is UTF-8 everywhere,
// while a path's plain string() speaks the system's narrow code page on
// Windows: a user folder such as "C:\Users\Дарья" would not survive it.

#include <filesystem>
#include <string>
#include <string_view>

namespace tw {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tw
