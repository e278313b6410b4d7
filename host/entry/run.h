#pragma once

#include <string>

#include "common/result.h"

namespace tw {

constexpr unsigned short kLocalPort = 18765;
constexpr const char* kLocalAddress = "127.0.0.1";

// "http://127.0.0.1:18765", the origin the page is served from.
std::string localOrigin();

// Loads the saved data, binds the local port, opens the browser and serves.
// Returns only on failure.
Status run();

}  // namespace tw
