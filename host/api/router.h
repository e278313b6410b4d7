#pragma once
// Sends "/api/" and everything below it to the gateway and every other path
// to the page handler.

#include "host/api/app.h"
#include "host/http/http_server.h"

namespace tw {

RequestHandlers makeRequestHandlers(App& app);

}  // namespace tw
