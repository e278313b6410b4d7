/*
 * Splits request handling into a step that takes no lock here and a step that routes API calls
 * while holding app.mu.
 */
#include "host/router.h"

#include <mutex>

#include "host/gateway.h"
#include "host/page_handler.h"

namespace tw {

RequestHandlers makeRequestHandlers(App& app) {
  RequestHandlers handlers;
  // Both handlers keep a reference to app, so it must outlive them.
  handlers.answerNow = [&app](const HttpRequest& request) -> std::optional<HttpResponse> {
    if (!isApiPath(request.path)) return pageResponse(app, request);
    return gateApiRequest(app, request);
  };
  handlers.answerLocked = [&app](const HttpRequest& request) {
    std::lock_guard lock(app.mu);
    return routeApiRequest(app, request);
  };
  return handlers;
}

}  // namespace tw
