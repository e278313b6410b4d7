#pragma once
// GET/POST /api/state, GET /api/status and POST /api/quit. Each runs under
// the app lock.

#include "host/app.h"
#include "host/http_message.h"

namespace tw {

constexpr std::size_t kMaxStateBytes = 4'194'304;
constexpr std::size_t kMaxSongs = 500;
constexpr std::size_t kMaxPlaylists = 7000;
constexpr std::size_t kMaxEntries = 15000;

HttpResponse handleGetState(App& app, const HttpRequest& request);
HttpResponse handlePostState(App& app, const HttpRequest& request);
HttpResponse handleGetStatus(App& app, const HttpRequest& request);
HttpResponse handlePostQuit(App& app, const HttpRequest& request);

}  // namespace tw
