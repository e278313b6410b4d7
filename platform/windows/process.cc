#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/command_line.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

#include <shellapi.h>

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// A bare name ("cmd") is looked up in the folders of PATH, with ".exe" added
// when it has no extension. CreateProcessW's own search would try the
// program's folder and the current folder first.
std::optional<fs::path> findOnPath(const fs::path& name) {
  auto searchPath = detail::nonEmptyEnvironment(L"PATH");
  if (!searchPath) return std::nullopt;
  fs::path file = name;
  if (!file.has_extension()) file += L".exe";
  std::wstring_view rest = *searchPath;
  for (;;) {
    std::size_t separator = rest.find(L';');
    std::wstring folder(rest.substr(0, separator));
    // Folders in PATH may be quoted.
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    if (!folder.empty()) {
      std::error_code ignored;
      fs::path candidate = fs::path(folder) / file;
      if (fs::is_regular_file(candidate, ignored)) return candidate;
    }
    if (separator == std::wstring_view::npos) return std::nullopt;
    rest.remove_prefix(separator + 1);
  }
}

// An inheritable handle on NUL, closed when the start is over.
class NullDevice {
 public:
  NullDevice() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handle_ = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                          OPEN_EXISTING, 0, nullptr);
  }
  NullDevice(const NullDevice&) = delete;
  NullDevice& operator=(const NullDevice&) = delete;
  ~NullDevice() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Limits what the child inherits to the given handle: the listening socket
// and the state file must never reach a browser or the next version.
class InheritOnly {
 public:
  explicit InheritOnly(HANDLE handle) : handle_(handle) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   &handle_, sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list);
      return;
    }
    list_ = list;
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;
  ~InheritOnly() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  HANDLE handle_;
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

namespace {

// Starts the program with its streams on NUL; the caller owns both handles.
Result<PROCESS_INFORMATION> startQuietly(const fs::path& program,
                                         const std::vector<std::string>& arguments) {
  const std::string programText = detail::utf8Path(program);
  auto startError = [&](DWORD code) {
    return Error("start " + programText + ": " + detail::systemMessage(code));
  };

  fs::path executable = program;
  if (!program.has_parent_path()) {
    auto found = findOnPath(program);
    if (!found) return startError(ERROR_FILE_NOT_FOUND);
    executable = *found;
  }

  NullDevice nul;
  if (nul.handle() == INVALID_HANDLE_VALUE) return startError(GetLastError());
  InheritOnly inherit(nul.handle());
  if (inherit.list() == nullptr) return startError(GetLastError());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.handle();
  startup.StartupInfo.hStdOutput = nul.handle();
  startup.StartupInfo.hStdError = nul.handle();
  startup.lpAttributeList = inherit.list();

  std::wstring commandLine =
      detail::toWide(detail::windowsCommandLine(programText, arguments));
  PROCESS_INFORMATION started{};
  // No console window for console programs such as cmd; the new process
  // group keeps a Ctrl+C meant for this program away from it.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP |
                      CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      flags, nullptr, nullptr, &startup.StartupInfo, &started)) {
    return startError(GetLastError());
  }
  CloseHandle(started.hThread);
  started.hThread = nullptr;
  return started;
}

class WatchedProcess final : public StartedProgram {
 public:
  explicit WatchedProcess(HANDLE process) : process_(process) {}
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;
  ~WatchedProcess() override { CloseHandle(process_); }

  bool running() override { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

  void end() override {
    if (!running()) return;
    TerminateProcess(process_, 1);
    // Until it is gone, its file and its port are still held.
    WaitForSingleObject(process_, INFINITE);
  }

 private:
  HANDLE process_;
};

}  // namespace

Status startDetached(const fs::path& program,
                     const std::vector<std::string>& arguments) {
  TW_TRY_ASSIGN(auto started, startQuietly(program, arguments));
  // Not waited for: the handle is only closed.
  CloseHandle(started.hProcess);
  return {};
}

Result<std::unique_ptr<StartedProgram>> startWatched(const fs::path& program,
                                                     const std::vector<std::string>& arguments) {
  TW_TRY_ASSIGN(auto started, startQuietly(program, arguments));
  return std::unique_ptr<StartedProgram>(std::make_unique<WatchedProcess>(started.hProcess));
}

std::vector<std::string> commandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(detail::toUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace tw::platform
