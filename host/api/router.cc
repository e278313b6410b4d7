#include "host/api/router.h"

#include <memory>

#include "host/api/gateway.h"
#include "host/api/launch_api.h"
#include "host/http/page_handler.h"
#include "platform/platform.h"

namespace tw {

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
  handlers.answerLocked = [&app](const HttpRequest& request) { return routeApiRequest(app, request); };
  handlers.waitsOutside = [](const HttpRequest& request) { return waitsOnService(request); };
  handlers.releaseMemory = [] { platform::releaseUnusedMemory(); };
  return handlers;
}

}  // namespace tw
