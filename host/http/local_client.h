#pragma once
// One request to this machine's loopback port, as a second start of the
// program asks the first: no proxy, a time limit on the whole exchange and a
// cap on the reply.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tw {

inline constexpr std::size_t kMaxLocalReplyBytes = 16'384;

struct LocalReply {
  unsigned status = 0;
  std::string body;
};

// Errors: "no program answers on port N" (code nothingListening) when the
// connection is refused, otherwise what went wrong with the exchange.
Result<LocalReply> exchangeWithLocalPort(unsigned short port, std::string_view method,
                                         std::string_view target,
                                         const std::vector<std::pair<std::string, std::string>>& headers,
                                         std::chrono::milliseconds timeLimit);

}  // namespace tw
