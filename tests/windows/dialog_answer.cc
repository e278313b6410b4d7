// Answers Trackwell's error dialog as a user would: waits for the message
// box captioned "Trackwell could not start", writes its caption and text to
// standard output (UTF-8, the text's line breaks as they are), and presses
// its OK button. Ends with 0 once it has answered one, 1 when none came
// within the seconds given as its argument (default 20).

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                      nullptr);
  return result;
}

std::wstring windowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The message is the box's static text that is not its icon.
BOOL CALLBACK collectText(HWND child, LPARAM found) {
  wchar_t className[32] = {};
  GetClassNameW(child, className, 32);
  if (std::wstring(className) == L"Static" && GetWindowTextLengthW(child) > 0) {
    *reinterpret_cast<std::wstring*>(found) += windowText(child);
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  // The text's own line breaks, not the C runtime's translation of them.
  _setmode(_fileno(stdout), _O_BINARY);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  while (GetTickCount64() < end) {
    HWND box = FindWindowW(L"#32770", L"Trackwell could not start");
    if (box != nullptr) {
      std::wstring text;
      EnumChildWindows(box, collectText, reinterpret_cast<LPARAM>(&text));
      const std::string report = "caption: " + utf8(windowText(box)) + "\ntext: " + utf8(text) + "\n";
      std::fwrite(report.data(), 1, report.size(), stdout);
      std::fflush(stdout);
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return 0;
    }
    Sleep(50);
  }
  std::fputs("no dialog\n", stdout);
  return 1;
}
