#include "platform/update_files.h"

#include <algorithm>

#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows/win32_writable_file.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using detail::fileError;

Result<std::string> readUpTo(const fs::path& path, std::size_t limit) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fileError("open", path, GetLastError());
  std::string contents;
  char buffer[1 << 16];
  while (contents.size() < limit) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, limit - contents.size()));
    if (!ReadFile(file, buffer, want, &got, nullptr)) {
      const DWORD code = GetLastError();
      CloseHandle(file);
      return fileError("read", path, code);
    }
    if (got == 0) break;
    contents.append(buffer, got);
  }
  CloseHandle(file);
  return contents;
}

}  // namespace

// Windows has no permission bits: the file is simply writable by its owner.
Result<std::unique_ptr<WritableFile>> createFileWithPermissions(const fs::path& path, unsigned) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fileError("open", path, GetLastError());
  return std::unique_ptr<WritableFile>(std::make_unique<detail::Win32WritableFile>(file, path));
}

Result<std::string> readWholeFile(const fs::path& path) { return readUpTo(path, static_cast<std::size_t>(-1)); }

Result<std::string> readFirstBytes(const fs::path& path, std::size_t count) { return readUpTo(path, count); }

Status renameReplacing(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fileError("rename", from, GetLastError());
  }
  return {};
}

Status removeFile(const fs::path& path) {
  if (!DeleteFileW(path.c_str())) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return fileError("remove", path, code);
  }
  return {};
}

// Windows renames a running program's file without complaint, so the rename
// alone would let the new version start while the old one still holds the
// port. What it does refuse is opening that file for writing with no
// sharing, until the last process started from it has ended.
Status moveProgramAside(const fs::path& from, const fs::path& to) {
  HANDLE file = CreateFileW(from.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION) {
      return Error("rename " + detail::utf8Path(from) + ": the program is still running");
    }
    return fileError("open", from, code);
  }
  CloseHandle(file);
  return renameReplacing(from, to);
}

std::string_view executableSystemName() { return "Windows"; }

}  // namespace tw::platform
