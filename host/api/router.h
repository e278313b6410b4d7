#pragma once
// Sends "/api/" and everything below it to the gateway and every other path
// to the page handler.

#include <string_view>

#include "host/api/app.h"
#include "host/http/http_server.h"

namespace tw {

// The answer to a request whose body found no room among the large ones
// still arriving; the page sends a save again by itself.
inline constexpr std::string_view kBodiesBusyMessage =
    "Trackwell is receiving other large requests right now; try again in a moment";

RequestHandlers makeRequestHandlers(App& app);

}  // namespace tw
