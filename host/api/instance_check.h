#pragma once
// A second start's side of the handshake: proves to whatever holds the port
// that it read this user's launch secret, and checks that the answer could
// only have come from the Trackwell that wrote it.

#include <chrono>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tw {

inline constexpr auto kInstanceCheckTimeLimit = std::chrono::seconds(3);

// A launch code for one more window of the running Trackwell. Errors: code
// nothingListening when nothing accepts on the port; otherwise the reason
// the program there is not this user's Trackwell.
Result<std::string> launchCodeFromRunningInstance(std::string_view secret, unsigned short port);

}  // namespace tw
