#pragma once
// The API gateway: host, origin, session and token checks, the app lock,
// and the route table of every path under "/api/".

#include <cstddef>
#include <optional>
#include <string_view>

#include "host/api/app.h"
#include "host/http/http_message.h"
#include "host/http/http_server.h"

namespace tw {

// Every POST but a state save brings a small JSON object at most.
inline constexpr std::size_t kMaxSmallBodyBytes = 65'536;
// The answer to a body over its route's share, announced or sent.
inline constexpr std::string_view kBodyTooLargeMessage = "Request body too large";

bool isApiPath(std::string_view path);

// An Origin that is not one of the two local ones, or fetch metadata that
// names another site.
bool isCrossSiteRequest(const HttpRequest& request, std::string_view port);

// The checks that need only the request line and headers; they read only
// `port`, `csrf` and the session. Returns the refusal, or nothing when the
// request may go on.
std::optional<HttpResponse> gateApiRequest(const App& app, const HttpRequest& request);

// Everything decided before a body is read: the gate, the route and its
// method, and how large a body the route takes.
Admission admitApiRequest(const App& app, const HttpRequest& request);

// Whether the request goes to a handler that calls the online service.
// Those run one at a time among themselves, beside the others.
bool waitsOnService(const HttpRequest& request);

// Routes a request that passed the gate. Takes the app lock for the whole
// handler, except for the handlers that call the online service, which take
// it themselves around the call.
HttpResponse routeApiRequest(App& app, const HttpRequest& request);

}  // namespace tw
