#include "platform/sendable_bytes.h"

namespace tw::platform {

// TransmitFile would need the socket's completion port, which belongs to
// the HTTP layer's event loop; until it is wired there, replies are written
// from memory on Windows.
Result<std::unique_ptr<SendableBytes>> SendableBytes::make(std::span<const std::string_view>) {
  return Error("sending from a system copy is not offered on this system");
}

}  // namespace tw::platform
