#pragma once

#include "common/result.h"

namespace tw {

constexpr unsigned short kLocalPort = 18765;
constexpr const char* kLocalAddress = "127.0.0.1";
constexpr const char* kPageAddress = "http://127.0.0.1:18765/";

// Loads the saved data, binds the local port, opens the browser and serves.
// Returns only on failure.
Status run();

}  // namespace tw
