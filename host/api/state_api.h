#pragma once
// GET/POST /api/state, GET /api/status and POST /api/quit. Each runs under
// the app lock.

#include <memory>

#include "host/api/app.h"
#include "host/http/http_message.h"
#include "host/http/server_limits.h"

namespace tw {

// The one size rule of a save, told by GET /api/status as max_state_bytes:
// the workspace as stored may take this much, and the body that brings it
// too. A compact body under the limit can still grow past it as stored,
// so the stored form is the measure that decides.
constexpr std::size_t kMaxStateBytes = kMaxRequestBodyBytes;
static_assert(kMaxStateBytes == kMaxWorkspaceBytes);
constexpr std::size_t kMaxSongs = 500;
constexpr std::size_t kMaxPlaylists = 7000;
constexpr std::size_t kMaxEntries = 15000;

// A save whose body is at least this large has its file written while the
// body arrives: below it, the whole write takes too little time for that to
// shorten the wait.
constexpr std::size_t kArrivingSaveMinBytes = 1'048'576;

// What watches a POST /api/state body of that size arrive, writing its file
// meanwhile; null for any other request, or while another one is under
// way. Runs on the connection's thread, without the app lock.
std::shared_ptr<BodyWatcher> watchStateSave(App& app, const HttpRequest& request);

HttpResponse handleGetState(App& app, const HttpRequest& request);
HttpResponse handlePostState(App& app, const HttpRequest& request);
HttpResponse handleGetStatus(App& app, const HttpRequest& request);
HttpResponse handlePostQuit(App& app, const HttpRequest& request);

}  // namespace tw
