#include "host/api/router.h"

#include <mutex>

#include "host/api/gateway.h"
#include "host/http/page_handler.h"

namespace tw {

RequestHandlers makeRequestHandlers(App& app) {
  RequestHandlers handlers;
  handlers.answerNow = [&app](const HttpRequest& request) -> std::optional<HttpResponse> {
    if (!isApiPath(request.path)) return pageResponse(app.port, request);
    return gateApiRequest(app, request);
  };
  handlers.answerLocked = [&app](const HttpRequest& request) {
    std::lock_guard lock(app.mu);
    return routeApiRequest(app, request);
  };
  return handlers;
}

}  // namespace tw
