/*
 * Turns the launch address and the second-start handshake into calls on LaunchAccess and shapes
 * the replies. Both check the Host header and the method before they touch a code or a challenge,
 * so a request refused there uses up neither.
 */
#include "host/api/launch_api.h"

#include "host/api/gateway.h"
#include "host/api/respond.h"
#include "host/http/local_host.h"

namespace tw {

HttpResponse handleLaunch(const App& app, LaunchAccess& access, const HttpRequest& request) {
  if (!isLocalHostHeader(request.host, app.port)) return plainTextResponse(403, "Invalid host");
  if (request.method != "GET" && request.method != "HEAD") {
    return plainTextResponse(405, "Method not allowed");
  }
  HttpResponse response;
  response.status = 303;
  setSecurityHeaders(response, "text/plain; charset=utf-8");
  // The code must not stay in the window's address or its history.
  response.setHeader("Location", "/");
  // substr throws when the path is shorter than the prefix, so this handler may be called only for
  // paths that start with it, as the router does.
  const std::string_view code = std::string_view(request.path).substr(kLaunchPathPrefix.size());
  if (access.redeemLaunchCode(code)) response.setHeader("Set-Cookie", access.sessionCookie());
  return response;
}

HttpResponse handleInstanceCheck(const App& app, LaunchAccess& access, const HttpRequest& request) {
  if (!isLocalHostHeader(request.host, app.port)) return respondError(403, "Invalid local host");
  // Only a program speaks this, never a page.
  if (isCrossSiteRequest(request, app.port)) return respondError(403, "Invalid origin");
  if (request.method != "POST") return respondError(405, "Method not allowed");
  auto answer = access.answerSecondStart(request.header(kInstanceChallengeHeader),
                                         request.header(kInstanceProofHeader));
  if (!answer) return respondError(403, "Instance check failed");
  // The answer holds the proof first and the code second, the reverse of the order written here.
  return respond(200, {{"code", answer->second}, {"proof", answer->first}});
}

}  // namespace tw
