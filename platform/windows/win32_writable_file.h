#pragma once
// A file opened for writing by handle: whole writes, flush to the device,
// one close. Shared by the state file's saves and the update's staged files.

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_ops.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

namespace tw::platform::detail {

// "operation path: the system's text", as the Linux side words its errors.
inline Error fileError(const char* operation, const std::filesystem::path& path, DWORD code) {
  return Error(std::string(operation) + " " + utf8Path(path) + ": " + systemMessage(code));
}

class Win32WritableFile final : public WritableFile {
 public:
  Win32WritableFile(HANDLE file, std::filesystem::path path) : file_(file), path_(std::move(path)) {}
  Win32WritableFile(const Win32WritableFile&) = delete;
  Win32WritableFile& operator=(const Win32WritableFile&) = delete;
  ~Win32WritableFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }

  Status write(std::string_view bytes) override {
    // WriteFile takes at most 4 GiB per call and may take less.
    while (!bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
      DWORD written = 0;
      if (!WriteFile(file_, bytes.data(), chunk, &written, nullptr)) {
        return fileError("write", path_, GetLastError());
      }
      bytes.remove_prefix(written);
    }
    return {};
  }

  Status flush() override {
    if (!FlushFileBuffers(file_)) return fileError("flush", path_, GetLastError());
    return {};
  }

  Status close() override {
    HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) return fileError("close", path_, GetLastError());
    return {};
  }

 private:
  HANDLE file_;
  std::filesystem::path path_;
};

}  // namespace tw::platform::detail
