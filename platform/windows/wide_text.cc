/*
 * Converts text between UTF-8 and UTF-16 and fetches environment values and error texts from
 * Windows. Both conversions ask for the length first, then fill a string of exactly that size.
 * Paths and error texts share one conversion to UTF-8, while environment values stay wide.
 */
#include "platform/windows/wide_text.h"

#include "platform/windows/win32.h"

namespace tw::platform::detail {

std::wstring toWide(std::string_view utf8) {
  // The system call fails on a zero length, so empty text returns early.
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string toUtf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr,
                      nullptr);
  return utf8;
}

std::string utf8Path(const std::filesystem::path& path) {
  return toUtf8(path.native());
}

std::optional<std::wstring> nonEmptyEnvironment(const wchar_t* name) {
  // The size can change between the two calls when another thread sets the
  // variable; try again until the value fits.
  std::wstring value(256, L'\0');
  for (;;) {
    DWORD length = GetEnvironmentVariableW(name, value.data(),
                                           static_cast<DWORD>(value.size()));
    if (length == 0) return std::nullopt;
    // A value that fits is counted without its terminator, otherwise with it: 255 characters
    // return 255 and fit, 256 return 257, and the next pass has room.
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
}

std::string systemMessage(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in text, hence the cast; LocalFree must
  // release it after the copy.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    return "error " + std::to_string(code);
  }
  std::wstring message(text, length);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
    message.pop_back();
  }
  return toUtf8(message);
}

}  // namespace tw::platform::detail
