#pragma once
// A file opened for writing by descriptor: whole writes, flush to the device,
// one close. Shared by the state file's saves and the update's staged files.

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/file_ops.h"
#include "platform/linux/system_error.h"

namespace tw::platform::detail {

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status write(std::string_view bytes) override {
    // write() may take only part of the bytes, or be interrupted before
    // taking any; both are normal and simply continue.
    while (!bytes.empty()) {
      ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return systemError("write", path_, errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  Status flush() override {
    if (::fsync(fd_) != 0) return systemError("fsync", path_, errno);
    return {};
  }

  Status close() override {
    int fd = fd_;
    fd_ = -1;
    // Never retried: after EINTR the descriptor is already gone on Linux.
    if (::close(fd) != 0) return systemError("close", path_, errno);
    return {};
  }

 private:
  int fd_;
  std::filesystem::path path_;
};

}  // namespace tw::platform::detail
