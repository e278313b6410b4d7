#include "platform/sendable_bytes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace tw::platform {
namespace {

Error systemCallError(std::string_view operation, int errorNumber) {
  return Error(std::string(operation) + ": " + std::system_category().message(errorNumber));
}

bool socketIsFull(int errorNumber) { return errorNumber == EAGAIN || errorNumber == EWOULDBLOCK; }

// What sendfile answers where a kernel or a sandbox (seccomp) refuses it:
// the socket is untouched, and the bytes can still go out another way.
bool sendfileRefused(int errorNumber) {
  return errorNumber == ENOSYS || errorNumber == EINVAL || errorNumber == EOPNOTSUPP ||
         errorNumber == EPERM;
}

// sendfile has no MSG_NOSIGNAL: a reader gone away raises SIGPIPE, which
// ends the process unless ignored. So SIGPIPE stays blocked on each thread
// that sends from here (the server's own), and one raised there is taken
// out at once; every other write of the server asks for no signal anyway.
void blockSigpipeOnThisThread() {
  thread_local bool blocked = false;
  if (blocked) return;
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  blocked = pthread_sigmask(SIG_BLOCK, &pipe, nullptr) == 0;
}

void takeOutRaisedSigpipe() {
  sigset_t pending;
  if (sigpending(&pending) != 0 || !sigismember(&pending, SIGPIPE)) return;
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  const timespec none{};
  while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
  }
}

// An anonymous memory file that nobody, this process included, can change
// once written: what a connection is fed from stays what was laid out.
class SealedMemoryFile final : public SendableBytes {
 public:
  SealedMemoryFile(int fd, std::size_t size) : fd_(fd), size_(size) {}
  ~SealedMemoryFile() override { ::close(fd_); }

  std::size_t size() const override { return size_; }

  Result<SendProgress> send(NativeSocket socket, std::string_view prefix, std::size_t offset,
                            std::size_t length) const override {
    SendProgress progress;
    if (offset > size_ || length > size_ - offset) return Error("send: range outside the bytes");
    // Held back until the range follows, so the head and the start of the
    // body share segments instead of the head going out alone.
    const int more = length > 0 ? MSG_MORE : 0;
    while (!prefix.empty()) {
      ssize_t sent = ::send(socket, prefix.data(), prefix.size(), MSG_NOSIGNAL | more);
      if (sent < 0) {
        if (errno == EINTR) continue;
        if (socketIsFull(errno)) return SendProgress{progress.bytes, true};
        return systemCallError("send", errno);
      }
      progress.bytes += static_cast<std::size_t>(sent);
      prefix.remove_prefix(static_cast<std::size_t>(sent));
    }
    while (length > 0) {
      ssize_t sent = sendfileRefused_.load(std::memory_order_relaxed)
                         ? sendThroughMemory(socket, offset, length)
                         : sendFromFile(socket, offset, length);
      if (sent < 0) {
        if (errno == EINTR) continue;
        if (socketIsFull(errno)) return SendProgress{progress.bytes, true};
        return systemCallError("sendfile", errno);
      }
      if (sent == 0) return Error("sendfile: the sealed bytes ended early");
      progress.bytes += static_cast<std::size_t>(sent);
      offset += static_cast<std::size_t>(sent);
      length -= static_cast<std::size_t>(sent);
    }
    return progress;
  }

 private:
  ssize_t sendFromFile(int socket, std::size_t offset, std::size_t length) const {
    off_t from = static_cast<off_t>(offset);
    blockSigpipeOnThisThread();
    ssize_t sent = ::sendfile(socket, fd_, &from, length);
    // Only a call that stopped short can have met a closed connection.
    if (sent < 0 || static_cast<std::size_t>(sent) < length) {
      const int error = errno;
      takeOutRaisedSigpipe();
      errno = error;
    }
    if (sent < 0 && sendfileRefused(errno)) {
      // Refused once, refused for good: every later reply takes the other
      // way at once.
      sendfileRefused_.store(true, std::memory_order_relaxed);
      return sendThroughMemory(socket, offset, length);
    }
    return sent;
  }

  // Read back and sent with an ordinary send: one copy more, but served.
  ssize_t sendThroughMemory(int socket, std::size_t offset, std::size_t length) const {
    std::array<char, 65536> chunk;
    ssize_t got = ::pread(fd_, chunk.data(), std::min(length, chunk.size()), static_cast<off_t>(offset));
    if (got <= 0) return got;
    const int more = static_cast<std::size_t>(got) < length ? MSG_MORE : 0;
    return ::send(socket, chunk.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL | more);
  }

  const int fd_;
  const std::size_t size_;
  mutable std::atomic<bool> sendfileRefused_{false};
};

}  // namespace

Result<std::unique_ptr<SendableBytes>> SendableBytes::make(std::span<const std::string_view> pieces) {
  int fd = ::memfd_create("trackwell-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return systemCallError("memfd_create", errno);
  // Owns the descriptor from here on, so every failure below closes it.
  std::size_t size = 0;
  for (auto piece : pieces) size += piece.size();
  auto file = std::make_unique<SealedMemoryFile>(fd, size);
  for (auto piece : pieces) {
    while (!piece.empty()) {
      ssize_t written = ::write(fd, piece.data(), piece.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return systemCallError("write", errno);
      }
      piece.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    return systemCallError("seal", errno);
  }
  return std::unique_ptr<SendableBytes>(std::move(file));
}

}  // namespace tw::platform
