#include "platform/file_ops.h"

#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows/win32_writable_file.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using detail::fileError;
using detail::systemMessage;
using detail::utf8Path;

class Win32FileOps final : public FileOps {
 public:
  Result<ReadOutcome> readWhole(const fs::path& path, std::string& contents) override {
    contents.clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        return ReadOutcome::missing;
      }
      return fileError("open", path, code);
    }
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
      contents.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    char buffer[65536];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        contents.clear();
        return fileError("read", path, code);
      }
      if (got == 0) break;
      contents.append(buffer, got);
    }
    CloseHandle(file);
    return ReadOutcome::found;
  }

  // New folders inherit the access list of the user's profile folder, which
  // already admits only the user (and the system and administrators).
  Status makeFolders(const fs::path& folder) override {
    fs::path prefix;
    for (const fs::path& part : folder) {
      prefix /= part;
      if (prefix.relative_path().empty() || part.empty()) continue;
      const DWORD attributes = GetFileAttributesW(prefix.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        continue;
      }
      if (CreateDirectoryW(prefix.c_str(), nullptr)) continue;
      const DWORD code = GetLastError();
      if (code == ERROR_ALREADY_EXISTS) {
        return fileError("mkdir", prefix, ERROR_DIRECTORY);
      }
      return fileError("mkdir", prefix, code);
    }
    return {};
  }

  Result<std::unique_ptr<WritableFile>> createFile(const fs::path& path) override {
    // DeleteFileW removes a symbolic link itself, never its target.
    if (!DeleteFileW(path.c_str())) {
      // A missing folder is the open's failure to report, as on Linux.
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return fileError("remove", path, code);
    }
    // CREATE_NEW fails on anything that appears at the path in the meantime,
    // a link included, so the file is always made fresh.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fileError("open", path, GetLastError());
    return std::unique_ptr<WritableFile>(std::make_unique<detail::Win32WritableFile>(file, path));
  }

  Status rename(const fs::path& from, const fs::path& to) override {
    // Write-through: the call returns only once the move is on the disk, so
    // the folder needs no flush of its own afterwards.
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const DWORD code = GetLastError();
      return Error("rename " + utf8Path(from) + " " + utf8Path(to) + ": " +
                   systemMessage(code));
    }
    return {};
  }

  Status remove(const fs::path& path) override {
    if (!DeleteFileW(path.c_str())) return fileError("remove", path, GetLastError());
    return {};
  }

  Status flushFolder(const fs::path&) override { return {}; }
};

}  // namespace

FileOps& systemFileOps() {
  static Win32FileOps ops;
  return ops;
}

}  // namespace tw::platform
