/*
 * Implements the file steps directly on POSIX calls, each turning a failed call into a Status or
 * Result that carries the errno text and the path. One stateless object serves all callers through
 * systemFileOps(), so nothing is remembered between steps and their order is up to the caller.
 * Saving a file runs createFile, then writing and flushing through the returned object, then
 * rename, then flushFolder. Reading and listing report a path that is not there as `missing` and
 * keep errors for real failures.
 */
#include "platform/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/posix_writable_file.h"
#include "platform/linux/system_error.h"

namespace tw::platform {
namespace {

using detail::systemError;
namespace fs = std::filesystem;

class PosixHeldFile final : public HeldFile {
 public:
  explicit PosixHeldFile(int fd) : fd_(fd) {}
  PosixHeldFile(const PosixHeldFile&) = delete;
  PosixHeldFile& operator=(const PosixHeldFile&) = delete;
  // Once a rename has taken the file's last name away, this descriptor is what keeps its storage
  // alive, so closing it is what lets the system free the blocks.
  ~PosixHeldFile() override { ::close(fd_); }

 private:
  int fd_;
};

class PosixFileOps final : public FileOps {
 public:
  Result<ReadOutcome> readWhole(const fs::path& path,
                                std::string& contents) override {
    contents.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return ReadOutcome::missing;
      return systemError("open", path, errno);
    }
    struct stat info {};
    // The size only reserves memory. The loop below reads until end of file, so a file that
    // reports size 0 or grows meanwhile is still read to its end.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
      contents.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[65536];
    for (;;) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        // Saved first because close may overwrite errno.
        int error = errno;
        ::close(fd);
        contents.clear();
        return systemError("read", path, error);
      }
      if (got == 0) break;
      contents.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ReadOutcome::found;
  }

  Status makeFolders(const fs::path& folder) override {
    fs::path prefix;
    // Builds the path one part at a time: "/a/b" tries "/a", then "/a/b". The root is skipped, and
    // so is the empty part that a trailing slash yields.
    for (const fs::path& part : folder) {
      prefix /= part;
      if (part.empty() || part == prefix.root_path()) continue;
      if (::mkdir(prefix.c_str(), 0700) == 0) continue;
      int error = errno;
      // EEXIST is fine only if a folder stands there. stat follows links, so a link to a folder
      // passes; an existing folder keeps the mode it has.
      if (error != EEXIST) return systemError("mkdir", prefix, error);
      struct stat info {};
      if (::stat(prefix.c_str(), &info) != 0) {
        return systemError("mkdir", prefix, errno);
      }
      if (!S_ISDIR(info.st_mode)) return systemError("mkdir", prefix, ENOTDIR);
    }
    return {};
  }

  Result<std::unique_ptr<WritableFile>> createFile(
      const fs::path& path) override {
    // unlink removes a link itself, never what it points to.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return systemError("remove", path, errno);
    }
    // O_EXCL fails on anything that appears at the path in the meantime,
    // a link included; O_NOFOLLOW says the same for the last component.
    int fd = ::open(path.c_str(),
                    O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return systemError("open", path, errno);
    // The umask may have narrowed the mode; make it exactly owner-only.
    if (::fchmod(fd, 0600) != 0) {
      int error = errno;
      ::close(fd);
      return systemError("chmod", path, error);
    }
    return std::unique_ptr<WritableFile>(
        std::make_unique<detail::PosixWritableFile>(fd, path));
  }

  Status rename(const fs::path& from, const fs::path& to) override {
    // Atomic only within one file system; across two it fails with EXDEV, so the new file has to
    // be written on the same one as its target.
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return systemError("rename", from.string() + " " + to.string(), errno);
    }
    return {};
  }

  Status remove(const fs::path& path) override {
    // Unlike in createFile, a file that is already gone is an error here.
    if (::unlink(path.c_str()) != 0) return systemError("remove", path, errno);
    return {};
  }

  Status flushFolder(const fs::path& folder) override {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return systemError("open", folder, errno);
    // The new name is recorded in the folder, not in the file, so flushing the file alone would
    // not make a rename survive a power cut.
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (result != 0) return systemError("fsync", folder, error);
    return {};
  }

  std::unique_ptr<HeldFile> holdOpen(const fs::path& path) override {
    // Only a file is held: a link is not followed, and a pipe planted there
    // does not make the open wait.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Failure is not reported: without a holder the caller loses only the choice of when the
    // storage is freed.
    if (fd < 0) return nullptr;
    return std::make_unique<PosixHeldFile>(fd);
  }

  Result<ReadOutcome> listFolder(const fs::path& folder, std::vector<FolderEntry>& entries) override {
    entries.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      if (errno == ENOENT || errno == ENOTDIR) return ReadOutcome::missing;
      return systemError("open", folder, errno);
    }
    for (;;) {
      // readdir returns null both at the end and on an error, and only errno tells them apart. It
      // is reset on each pass because the fstatat below may have left a value in it.
      errno = 0;
      const dirent* found = ::readdir(dir);
      if (found == nullptr) break;
      const std::string_view name = found->d_name;
      if (name == "." || name == "..") continue;
      FolderEntry entry;
      entry.name = std::string(name);
      // Links are not followed: only what really stands in the folder counts.
      struct stat info {};
      // An entry that cannot be examined, such as one deleted since readdir, is still listed, with
      // isFile false and size 0.
      if (::fstatat(::dirfd(dir), found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.isFile = S_ISREG(info.st_mode);
        entry.sizeBytes = static_cast<std::uint64_t>(info.st_size);
      }
      entries.push_back(std::move(entry));
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) return systemError("read", folder, error);
    return ReadOutcome::found;
  }

  Result<ReadOutcome> readStart(const fs::path& path, std::size_t maxBytes, std::string& contents) override {
    contents.clear();
    // A link as the last component fails with ELOOP and is returned as an error, whereas readWhole
    // follows it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return ReadOutcome::missing;
      return systemError("open", path, errno);
    }
    contents.resize(maxBytes);
    std::size_t got = 0;
    // One read may return less than asked, so this repeats until the limit or the end of the file.
    // With maxBytes 64 and a 10-byte file, got stops at 10 and the buffer is cut to that.
    while (got < maxBytes) {
      ssize_t n = ::read(fd, contents.data() + got, maxBytes - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        int error = errno;
        ::close(fd);
        contents.clear();
        return systemError("read", path, error);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    contents.resize(got);
    return ReadOutcome::found;
  }
};

}  // namespace

// The defaults of listFolder and readStart in FileOps forward to this object, so PosixFileOps must
// override both or they would call themselves without end.
FileOps& systemFileOps() {
  static PosixFileOps ops;
  return ops;
}

}  // namespace tw::platform
