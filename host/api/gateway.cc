#include "host/api/gateway.h"

#include <array>
#include <mutex>
#include <string>

#include "host/api/account_api.h"
#include "host/api/backup_api.h"
#include "host/api/inbox_api.h"
#include "host/api/scout_api.h"
#include "host/api/state_api.h"
#include "host/api/update_api.h"
#include "host/http/local_host.h"
#include "host/api/respond.h"

namespace tw {
namespace {

using Handler = HttpResponse (*)(App&, const HttpRequest&);

// How a route's handler meets the app lock.
enum class Locking {
  // Held for the whole handler.
  whole,
  // The handler calls the online service: it takes the lock itself, only
  // to read what the call needs and to apply what it brought, never while
  // it waits for the answer.
  aroundServiceCall,
};

struct ApiRoute {
  std::string_view path;
  Handler get;   // nullptr when GET is not served
  Handler post;  // nullptr when POST is not served
  std::size_t maxPostBodyBytes = kMaxSmallBodyBytes;
  Locking locking = Locking::whole;
};

constexpr auto kAroundCall = Locking::aroundServiceCall;

constexpr std::array kRoutes = {
    ApiRoute{"/api/scout", handleGetScout, nullptr, 0, kAroundCall},
    ApiRoute{"/api/scout/playlist", handleGetScoutPlaylist, nullptr, 0, kAroundCall},
    ApiRoute{"/api/ack", nullptr, handlePostAck, kMaxSmallBodyBytes, kAroundCall},
    ApiRoute{"/api/quit", nullptr, handlePostQuit},
    ApiRoute{"/api/state", handleGetState, handlePostState, kMaxStateBytes},
    ApiRoute{"/api/events", handleGetEvents, nullptr, 0, kAroundCall},
    ApiRoute{"/api/status", handleGetStatus, nullptr},
    ApiRoute{"/api/register", nullptr, handlePostRegister, kMaxSmallBodyBytes, kAroundCall},
    ApiRoute{"/api/disconnect", nullptr, handlePostDisconnect},
    ApiRoute{"/api/delete-account", nullptr, handlePostDeleteAccount, kMaxSmallBodyBytes, kAroundCall},
    ApiRoute{"/api/backups", handleGetBackups, nullptr},
    ApiRoute{"/api/backup-settings", nullptr, handlePostBackupSettings, kMaxBackupSettingsBodyBytes},
    ApiRoute{"/api/backup-now", nullptr, handlePostBackupNow},
    ApiRoute{"/api/backup-restore", nullptr, handlePostBackupRestore, kMaxBackupSettingsBodyBytes},
    ApiRoute{"/api/backup-open", nullptr, handlePostBackupOpen, kMaxBackupOpenBodyBytes},
    // The download is a call to the network too.
    ApiRoute{"/api/update-check", handleGetUpdateCheck, nullptr, 0, kAroundCall},
    ApiRoute{"/api/update-install", nullptr, handlePostUpdateInstall, kMaxSmallBodyBytes, kAroundCall},
};

// The handler for the request's path and method, and the body it takes; or
// the 404 or 405 refusal.
struct RouteChoice {
  Handler handler = nullptr;
  std::size_t maxBodyBytes = 0;
  std::optional<HttpResponse> refusal;
  Locking locking = Locking::whole;
};

RouteChoice chooseRoute(const HttpRequest& request) {
  for (const auto& route : kRoutes) {
    if (route.path != request.path) continue;
    if (request.method == "GET" && route.get != nullptr) return {route.get, 0, std::nullopt, route.locking};
    if (request.method == "POST" && route.post != nullptr) {
      return {route.post, route.maxPostBodyBytes, std::nullopt, route.locking};
    }
    return {nullptr, 0, respondError(405, "Method not allowed")};
  }
  return {nullptr, 0, respondError(404, "Not found")};
}

}  // namespace

// "same-site" counts too: another port on this machine is the same site to a
// browser, and any local program may listen there.
bool isCrossSiteRequest(const HttpRequest& request, std::string_view port) {
  std::string_view origin = request.header("Origin");
  if (!origin.empty() && !isLocalOrigin(origin, port)) return true;
  std::string_view site = request.header("Sec-Fetch-Site");
  return site == "cross-site" || site == "same-site";
}

bool isApiPath(std::string_view path) { return path.starts_with("/api/"); }

std::optional<HttpResponse> gateApiRequest(const App& app, const HttpRequest& request) {
  // A page on any other site can make the browser send requests here; the
  // host test stops DNS rebinding.
  if (!isLocalHostHeader(request.host, app.port)) return respondError(403, "Invalid local host");
  // Even a GET has side effects here (it calls the online service with the
  // artist's token and holds the app lock), and an image tag on any site is
  // enough to send one; so whatever the browser marks as coming from another
  // site is refused for every method. Requests without these headers (the
  // page's own, and programs that are not browsers) pass.
  if (isCrossSiteRequest(request, app.port)) return respondError(403, "Invalid origin");
  // Any program on this machine, another user's too, can connect to the
  // loopback port and send exactly the headers a page would. Only the
  // window this run opened holds the session, so without it nothing of the
  // workspace, the account or the program is reached, not even the token.
  if (!hasSession(app.access, request)) return respondError(401, kNoSessionMessage);
  // For POST the token stops cross-site forms and scripts from changing
  // anything in browsers that send neither header.
  if (request.method == "POST" && !secretsMatch(request.header("X-Trackwell-CSRF"), app.csrf)) {
    return respondError(403, "Request security check failed");
  }
  if (request.path.size() < 5 || !isApiPath(request.path)) {
    return respondError(404, "Not found");
  }
  return std::nullopt;
}

Admission admitApiRequest(const App& app, const HttpRequest& request) {
  if (auto refusal = gateApiRequest(app, request)) return {std::move(refusal), 0};
  RouteChoice route = chooseRoute(request);
  if (route.refusal) return {std::move(route.refusal), 0};
  // A body on a route that takes none is refused, not read and dropped.
  if (route.maxBodyBytes == 0 && request.declaresBody()) {
    return {respondError(413, "Request body not allowed"), 0};
  }
  // So is one announced larger than the route takes: not a byte of it is
  // held.
  if (request.declaredBodyBytes && *request.declaredBodyBytes > route.maxBodyBytes) {
    return {respondError(413, kBodyTooLargeMessage), 0};
  }
  return {std::nullopt, route.maxBodyBytes};
}

bool waitsOnService(const HttpRequest& request) {
  if (!isApiPath(request.path)) return false;
  RouteChoice route = chooseRoute(request);
  return route.handler != nullptr && route.locking == Locking::aroundServiceCall;
}

HttpResponse routeApiRequest(App& app, const HttpRequest& request) {
  RouteChoice route = chooseRoute(request);
  if (route.refusal) return std::move(*route.refusal);
  // A chunked body that outgrew the route's share on the way: the server
  // stopped reading it there.
  if (request.bodyTooLarge) return respondError(413, kBodyTooLargeMessage);
  if (route.locking == Locking::aroundServiceCall) return route.handler(app, request);
  std::lock_guard lock(app.mu);
  return route.handler(app, request);
}

}  // namespace tw
