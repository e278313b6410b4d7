#pragma once
// Bytes that never change, handed to the system once so that a socket can
// be fed from the system's own copy: sending them then costs no copy out of
// the process's memory, which for a large reply is most of what serving it
// costs. Linux keeps them in a sealed memory file sent with sendfile; where
// the system offers nothing of the kind, `make` fails and the caller writes
// from memory as before.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/result.h"

namespace tw::platform {

// A connected stream socket as the system names it (a SOCKET on Windows).
#ifdef _WIN32
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

// How far one call to SendableBytes::send got.
struct SendProgress {
  std::size_t bytes = 0;
  // The socket takes no more for now: wait until it can, then go on from
  // where this call stopped.
  bool wouldBlock = false;
};

class SendableBytes {
 public:
  // The system's copy of `pieces`, one after another. The pieces must
  // outlive the object: should the system refuse to send from its copy
  // later on, the rest is sent from them.
  static Result<std::unique_ptr<SendableBytes>> make(std::span<const std::string_view> pieces);

  virtual ~SendableBytes() = default;

  virtual std::size_t size() const = 0;

  // Sends `prefix` from memory, then `length` bytes of the copy from
  // `offset`, on a connected socket in non-blocking mode, until all is sent
  // or the socket is full. The prefix and the range leave in full segments
  // together. An error means the connection is of no further use.
  virtual Result<SendProgress> send(NativeSocket socket, std::string_view prefix,
                                    std::size_t offset, std::size_t length) const = 0;
};

}  // namespace tw::platform
