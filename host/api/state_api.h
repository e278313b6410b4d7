#pragma once
// GET/POST /api/state, GET /api/status and POST /api/quit. Each runs under
// the app lock.

#include "host/api/app.h"
#include "host/http/http_message.h"
#include "host/http/server_limits.h"

namespace tw {

// The state travels inside the request body, so it has the body's bound:
// the workspace's own.
constexpr std::size_t kMaxStateBytes = kMaxRequestBodyBytes;
static_assert(kMaxStateBytes == kMaxWorkspaceBytes);
constexpr std::size_t kMaxSongs = 500;
constexpr std::size_t kMaxPlaylists = 7000;
constexpr std::size_t kMaxEntries = 15000;

HttpResponse handleGetState(App& app, const HttpRequest& request);
HttpResponse handlePostState(App& app, const HttpRequest& request);
HttpResponse handleGetStatus(App& app, const HttpRequest& request);
HttpResponse handlePostQuit(App& app, const HttpRequest& request);

}  // namespace tw
