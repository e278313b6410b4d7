// The key file: the fallback store when no Secret Service answers. It lives
// outside the Trackwell data folder so that copying or backing up that
// folder does not carry the key along with the sealed state.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/file_ops.h"
#include "platform/linux/environment.h"
#include "platform/linux/key_store.h"

namespace tw::platform::keys {
namespace {

namespace fs = std::filesystem;

std::string reasonOf(int errorNumber) {
  return std::system_category().message(errorNumber);
}

Error cannotRead(const fs::path& path, const std::string& reason) {
  return Error("the key file " + path.string() + " cannot be read: " + reason);
}

Error cannotCreate(const fs::path& path, const std::string& reason) {
  return Error("the key file " + path.string() + " cannot be created: " +
               reason);
}

Status writeAll(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error(reasonOf(errno));
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  if (::fsync(fd) != 0) return Error(reasonOf(errno));
  return {};
}

}  // namespace

Result<fs::path> keyFilePath() {
  using detail::nonEmptyEnvironment;
  fs::path base;
  if (auto data = nonEmptyEnvironment("XDG_DATA_HOME")) {
    base = *data;
  } else if (auto home = nonEmptyEnvironment("HOME")) {
    base = fs::path(*home) / ".local" / "share";
  } else {
    return Error("neither $XDG_DATA_HOME nor $HOME are defined");
  }
  return base / "trackwell" / "state.key";
}

Result<std::optional<StateKey>> readKeyFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<StateKey>();
    return cannotRead(path, reasonOf(errno));
  }
  auto key = StateKey::zeroed();
  if (!key) {
    ::close(fd);
    return key.error();
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return cannotRead(path, reasonOf(error));
  }
  bool wholeKey = S_ISREG(info.st_mode) &&
                  info.st_size == static_cast<off_t>(StateKey::kSizeBytes);
  std::size_t got = 0;
  while (wholeKey && got < StateKey::kSizeBytes) {
    ssize_t n = ::read(fd, key->bytes() + got, StateKey::kSizeBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return cannotRead(path, reasonOf(error));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != StateKey::kSizeBytes) {
    return Error("the key file " + path.string() + " is damaged");
  }
  return std::optional<StateKey>(std::move(*key));
}

Result<StateKey> readOrCreateKeyFile(const fs::path& path) {
  TW_TRY_ASSIGN(auto existing, readKeyFile(path));
  if (existing.has_value()) return std::move(*existing);

  const fs::path folder = path.parent_path();
  if (auto made = systemFileOps().makeFolders(folder); !made) {
    return cannotCreate(path, made.error().message());
  }
  TW_TRY_ASSIGN(auto key, StateKey::random());

  // The key is written in full under a temporary name and then linked into
  // place: link() never replaces, so of two processes starting at once one
  // wins and the other reads the winner's key, and nobody sees half a file.
  std::string temporary = (folder / "state.key.XXXXXX").string();
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return cannotCreate(path, reasonOf(errno));
  Status written = writeAll(fd, key.bytes(), StateKey::kSizeBytes);
  if (::close(fd) != 0 && written) written = Error(reasonOf(errno));
  if (!written) {
    ::unlink(temporary.c_str());
    return cannotCreate(path, written.error().message());
  }
  int linked = ::link(temporary.c_str(), path.c_str());
  int linkError = errno;
  ::unlink(temporary.c_str());
  if (linked != 0) {
    if (linkError != EEXIST) return cannotCreate(path, reasonOf(linkError));
    TW_TRY_ASSIGN(auto winner, readKeyFile(path));
    if (!winner.has_value()) return cannotCreate(path, reasonOf(ENOENT));
    return std::move(*winner);
  }
  if (auto flushed = systemFileOps().flushFolder(folder); !flushed) {
    return cannotCreate(path, flushed.error().message());
  }
  return key;
}

}  // namespace tw::platform::keys
