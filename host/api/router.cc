#include "host/api/router.h"

#include <cstdint>
#include <memory>
#include <mutex>

#include "host/api/gateway.h"
#include "host/backup/backup_keeper.h"
#include "host/api/launch_api.h"
#include "host/api/respond.h"
#include "host/api/state_api.h"
#include "host/http/page_handler.h"
#include "platform/platform.h"

namespace tw {

namespace {

// Read under the lock: a save may be raising it on the other worker.
std::int64_t currentRevision(App& app) {
  std::lock_guard lock(app.mu);
  return app.data.rev;
}

}  // namespace

RequestHandlers makeRequestHandlers(App& app) {
  RequestHandlers handlers;
  handlers.admit = [&app](const HttpRequest& request) -> Admission {
    if (isApiPath(request.path)) return admitApiRequest(app, request);
    // The page, the launch address and the handshake take no body.
    if (request.declaresBody()) return {plainTextResponse(413, "Request body not allowed"), 0};
    return {std::nullopt, 0};
  };
  // Shared with the handler that answers from it, which the server keeps
  // for as long as any connection can still be writing a page.
  auto pages = std::make_shared<const PreparedPages>();
  handlers.answerNow = [&app, pages](const HttpRequest& request) -> std::optional<HttpResponse> {
    if (isApiPath(request.path)) return std::nullopt;
    if (request.path.starts_with(kLaunchPathPrefix)) return handleLaunch(app, app.access, request);
    if (request.path == kInstancePath) return handleInstanceCheck(app, app.access, request);
    return pages->answer(app.port, request);
  };
  handlers.answerLocked = [&app](const HttpRequest& request) {
    const std::int64_t revision = currentRevision(app);
    HttpResponse response = routeApiRequest(app, request);
    // Every saved change of the workspace raises the revision.
    if (currentRevision(app) != revision) app.backups->workspaceChanged();
    return response;
  };
  handlers.watchBody = [&app](const HttpRequest& request) { return watchStateSave(app, request); };
  handlers.waitsOutside = [](const HttpRequest& request) { return waitsOnService(request); };
  handlers.busy = [](const HttpRequest&) { return respondError(503, kBodiesBusyMessage); };
  handlers.releaseMemory = [] { platform::releaseUnusedMemory(); };
  return handlers;
}

}  // namespace tw
