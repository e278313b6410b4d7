#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tw {

constexpr unsigned short kLocalPort = 18765;
constexpr const char* kLocalAddress = "127.0.0.1";

// "http://127.0.0.1:18765", the origin the page is served from.
std::string localOrigin();

// What a start says when the port is held by anything but this user's
// Trackwell.
std::string_view portTakenMessage();

// Loads the saved data, binds the local port, opens the browser and serves.
// When this user's Trackwell already serves, it opens one more window of
// that one and returns without error. Otherwise returns only on failure:
// code portUnavailable when another program holds the port.
Status run();

}  // namespace tw
