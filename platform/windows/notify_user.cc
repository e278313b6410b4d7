// The start-failure dialog. user32.dll is loaded on first use: a normal start
// never shows a dialog and need not load it.

#include "platform/platform.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

namespace tw::platform {
namespace {

using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

constexpr UINT kErrorIconWithOk = 16;  // MB_ICONERROR | MB_OK

MessageBoxFunction bindMessageBox() {
  HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<MessageBoxFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(user32, "MessageBoxW")));
}

}  // namespace

void notifyUser(const std::string& message) {
  static const MessageBoxFunction messageBox = bindMessageBox();
  if (messageBox == nullptr) return;
  // A text with a NUL in it cannot be a C string; the dialog then shows
  // without one rather than with a cut-off text.
  const bool convertible = message.find('\0') == std::string::npos;
  const std::wstring text = convertible ? detail::toWide(message) : std::wstring();
  messageBox(nullptr, convertible ? text.c_str() : nullptr,
             L"Trackwell could not start", kErrorIconWithOk);
}

}  // namespace tw::platform
