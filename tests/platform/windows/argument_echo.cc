// A child for the process tests: writes the arguments it was given, as the
// Windows rules split its command line, to the file named by the first, one
// argument per line in UTF-8 after a count line. It also writes to its
// standard streams, which a detached start must have sent to NUL.
//
// Copied as msedge.exe for the test of Trackwell.exe, it is started with the
// browser's arguments instead; with TRACKWELL_ECHO_LOG set it then appends
// one line per start to that file: its own path and the arguments,
// separated by tabs.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
  return result;
}

// "kind of handle" for a standard stream: the NUL device is a character
// device; a missing stream has no handle at all.
std::string streamKind(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_DISK: return "disk";
    case FILE_TYPE_PIPE: return "pipe";
    default: return "unknown";
  }
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return 2;

  wchar_t log[MAX_PATH + 1];
  const DWORD logLength = GetEnvironmentVariableW(L"TRACKWELL_ECHO_LOG", log, MAX_PATH + 1);
  if (logLength > 0 && logLength <= MAX_PATH) {
    // Which copy ran, then what it was given.
    wchar_t self[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    std::string line = utf8(self);
    for (int i = 1; i < count; ++i) {
      line += '\t';
      line += utf8(arguments[i]);
    }
    line += "\n";
    HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
  }
  if (count < 2) return 2;
  std::string text = std::to_string(count - 2) + "\n";
  for (int i = 2; i < count; ++i) text += utf8(arguments[i]) + "\n";
  text += "streams " + streamKind(STD_INPUT_HANDLE) + " " + streamKind(STD_OUTPUT_HANDLE) + " " +
          streamKind(STD_ERROR_HANDLE) + "\n";
  std::fputs("the echo's output goes nowhere\n", stdout);
  std::fflush(stdout);

  // Written beside the target and renamed, so a reader never sees half.
  const std::wstring target = arguments[1];
  const std::wstring temporary = target + L".partial";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
  LocalFree(arguments);
  return 0;
}
