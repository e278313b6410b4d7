// The system's sealed copy of a reply, sent over real loopback TCP: what
// arrives is exactly the prefix and the range asked for, however slowly the
// other end reads and whether or not the kernel lets sendfile run.

#include "platform/sendable_bytes.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace tw::platform {
namespace {

// A connected loopback pair: the sending end non-blocking, as the server's
// sockets are; `receiveBuffer` small makes the sender meet a full socket.
struct Connection {
  int sender = -1;
  int receiver = -1;
  ~Connection() {
    if (sender >= 0) ::close(sender);
    if (receiver >= 0) ::close(receiver);
  }
};

Connection connectLoopback(int receiveBuffer = 0) {
  Connection c;
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listener, 1), 0);
  EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  c.receiver = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0) {
    ::setsockopt(c.receiver, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  EXPECT_EQ(::connect(c.receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  c.sender = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  ::close(listener);
  if (receiveBuffer > 0) {
    ::setsockopt(c.sender, SOL_SOCKET, SO_SNDBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  return c;
}

struct Delivery {
  std::string received;
  bool metFullSocket = false;
  bool failed = false;
};

// Sends the prefix and range as the server does (call, wait for room, call
// again) while another thread reads `expected` bytes, pausing between reads
// when `slowReader`.
Delivery deliver(const SendableBytes& bytes, Connection& c, std::string_view prefix, std::size_t offset,
                 std::size_t length, bool slowReader) {
  Delivery d;
  const std::size_t expected = prefix.size() + length;
  std::thread reader([&] {
    std::array<char, 4096> chunk;
    while (d.received.size() < expected) {
      ssize_t n = ::recv(c.receiver, chunk.data(), chunk.size(), 0);
      if (n <= 0) return;
      d.received.append(chunk.data(), static_cast<std::size_t>(n));
      if (slowReader) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  while (prefix.size() + length > 0) {
    auto progress = bytes.send(c.sender, prefix, offset, length);
    if (!progress) {
      d.failed = true;
      break;
    }
    const std::size_t fromPrefix = std::min(progress->bytes, prefix.size());
    prefix.remove_prefix(fromPrefix);
    offset += progress->bytes - fromPrefix;
    length -= progress->bytes - fromPrefix;
    if (!progress->wouldBlock) {
      EXPECT_EQ(prefix.size() + length, 0u);
      break;
    }
    d.metFullSocket = true;
    pollfd room{c.sender, POLLOUT, 0};
    ::poll(&room, 1, 10000);
  }
  reader.join();
  return d;
}

std::string patterned(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

class SendableBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = SendableBytes::make(pieces_);
    ASSERT_TRUE(made.ok()) << made.error().message();
    bytes_ = std::move(*made);
    ASSERT_EQ(bytes_->size(), whole_.size());
  }

  const std::string head_ = "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n";
  const std::string body_ = patterned(300000);
  const std::array<std::string_view, 2> pieces_ = {head_, body_};
  const std::string whole_ = head_ + body_;
  std::unique_ptr<SendableBytes> bytes_;
};

struct DeliveryCase {
  const char* name;
  std::string prefix;
  std::size_t offset;
  std::size_t length;
};

const DeliveryCase kDeliveryCases[] = {
    {"the whole copy", "", 0, 300000 + 42},
    {"another head, then the body", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 42, 300000},
    {"the head alone, from the copy", "", 0, 42},
    {"a prefix alone", "only this", 0, 0},
    {"the last byte", "", 300000 + 41, 1},
};

void expectDelivered(const SendableBytes& bytes, const std::string& whole, bool slowReader) {
  for (const auto& c : kDeliveryCases) {
    SCOPED_TRACE(c.name);
    Connection connection = connectLoopback(slowReader ? 4096 : 0);
    Delivery d = deliver(bytes, connection, c.prefix, c.offset, c.length, slowReader);
    EXPECT_FALSE(d.failed);
    const std::string expected = c.prefix + whole.substr(c.offset, c.length);
    EXPECT_TRUE(d.received == expected) << "received " << d.received.size() << " of " << expected.size();
    if (slowReader && c.length > 100000) {
      EXPECT_TRUE(d.metFullSocket);
    }
  }
}

TEST_F(SendableBytesTest, SendsThePrefixAndThenTheRangeByteForByte) {
  expectDelivered(*bytes_, whole_, false);
}

TEST_F(SendableBytesTest, ASlowReaderFillsTheSocketAndTheSendGoesOnFromWhereItStopped) {
  expectDelivered(*bytes_, whole_, true);
}

// Makes sendfile fail with ENOSYS on the calling thread only, as a sandbox
// that forbids it would: a classic seccomp filter of four instructions.
bool forbidSendfileOnThisThread() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_sendfile, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

TEST_F(SendableBytesTest, WhereSendfileIsForbiddenTheSameBytesStillArrive) {
  // A thread of its own, so the filter ends with it.
  std::thread forbidden([&] {
    ASSERT_TRUE(forbidSendfileOnThisThread());
    expectDelivered(*bytes_, whole_, false);
    expectDelivered(*bytes_, whole_, true);
  });
  forbidden.join();
}

TEST_F(SendableBytesTest, AGoneReaderAndARangeOutsideTheCopyAreErrors) {
  {
    Connection c = connectLoopback();
    ::close(c.receiver);
    c.receiver = -1;
    // The first send may still be taken by the system; the reset that
    // answers it ends every later one. No SIGPIPE either way.
    Result<SendProgress> progress = SendProgress{};
    for (int i = 0; i < 10 && progress.ok(); ++i) {
      progress = bytes_->send(c.sender, "", 0, whole_.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(progress.ok());
    // Nothing left to strike later.
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  }
  Connection c = connectLoopback();
  auto outside = bytes_->send(c.sender, "", whole_.size() - 1, 2);
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().message(), "send: range outside the bytes");
}

TEST_F(SendableBytesTest, TheCopyCannotBeChangedOnceMade) {
  // Found the way any process of this user could: through /proc.
  int changed = 0;
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (ec || target.string().find("memfd:trackwell-reply") == std::string::npos) continue;
    ++found;
    int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    if (::pwrite(fd, "x", 1, 0) == 1) ++changed;
    if (::ftruncate(fd, 0) == 0) ++changed;
    ::close(fd);
  }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(changed, 0);
}

}  // namespace
}  // namespace tw::platform
