#pragma once
// The API gateway: host, origin and token checks, the app lock, and the
// route table of every path under "/api/".

#include <optional>
#include <string_view>

#include "host/api/app.h"
#include "host/http/http_message.h"

namespace tw {

bool isApiPath(std::string_view path);

// The checks that run before the lock; they read only `port` and `csrf`.
// Returns the refusal, or nothing when the request may go on.
std::optional<HttpResponse> gateApiRequest(const App& app, const HttpRequest& request);

// Routes a request that passed the gate. The caller holds the app lock.
HttpResponse routeApiRequest(App& app, const HttpRequest& request);

}  // namespace tw
