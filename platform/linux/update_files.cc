#include "platform/update_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/linux/posix_writable_file.h"
#include "platform/linux/system_error.h"

namespace tw::platform {
namespace {

using detail::systemError;
namespace fs = std::filesystem;

class ReadableFile {
 public:
  explicit ReadableFile(int fd) : fd_(fd) {}
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

Result<std::string> readUpTo(const fs::path& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return systemError("open", path, errno);
  ReadableFile file(fd);
  std::string contents;
  char buffer[1 << 16];
  while (contents.size() < limit) {
    const std::size_t want = std::min(sizeof buffer, limit - contents.size());
    const ssize_t got = ::read(file.fd(), buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return systemError("read", path, errno);
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  return contents;
}

// Whether a live process runs from this file: /proc/N/exe of every process
// names the file it was started from, even after that file was renamed.
bool someProcessRunsFrom(const fs::path& program) {
  struct stat wanted {};
  if (::stat(program.c_str(), &wanted) != 0) return false;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat running {};
    // Processes that ended, or that belong to others, cannot be read: skipped.
    if (::stat((entry.path() / "exe").c_str(), &running) != 0) continue;
    if (running.st_dev == wanted.st_dev && running.st_ino == wanted.st_ino) return true;
  }
  return false;
}

}  // namespace

Result<std::unique_ptr<WritableFile>> createFileWithPermissions(const fs::path& path, unsigned permissions) {
  // No symbolic link is followed: the file is made where it is named.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        static_cast<mode_t>(permissions));
  if (fd < 0) return systemError("open", path, errno);
  auto file = std::make_unique<detail::PosixWritableFile>(fd, path);
  // The creation mode is narrowed by the umask and ignored for a file that
  // already existed; the bits are set explicitly.
  if (::fchmod(fd, static_cast<mode_t>(permissions)) != 0) return systemError("chmod", path, errno);
  return std::unique_ptr<WritableFile>(std::move(file));
}

Result<std::string> readWholeFile(const fs::path& path) { return readUpTo(path, static_cast<std::size_t>(-1)); }

Result<std::string> readFirstBytes(const fs::path& path, std::size_t count) { return readUpTo(path, count); }

Status renameReplacing(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return systemError("rename", from, errno);
  return {};
}

Status removeFile(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return systemError("remove", path, errno);
  return {};
}

Status moveProgramAside(const fs::path& from, const fs::path& to) {
  if (someProcessRunsFrom(from)) return Error("rename " + from.string() + ": the program is still running");
  return renameReplacing(from, to);
}

std::string_view executableSystemName() { return "Linux"; }

}  // namespace tw::platform
