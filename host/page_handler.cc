/*
 * Answers a page request through checks in a fixed order: the path, then the Host header, then
 * whether the embedded page has any content. An unknown path therefore gives 404 whatever the
 * host, and a foreign host gets 403 before the page is fetched.
 */
#include "host/page_handler.h"

#include "host/local_host.h"
#include "page/embedded_page.h"

namespace tw {

HttpResponse pageResponse(const App& app, const HttpRequest& request) {
  if (request.path != "/" && request.path != "/index.html") {
    return plainTextResponse(404, "404 page not found");
  }
  if (!isLocalHostHeader(request.host, app.port)) {
    return plainTextResponse(403, "Invalid host");
  }
  HttpResponse response;
  response.setHeader("Content-Type", "text/html; charset=utf-8");
  response.setHeader("Cache-Control", "no-store");
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.setHeader("X-Frame-Options", "DENY");
  response.setHeader("Referrer-Policy", "no-referrer");
  std::string_view page = page::appHtml();
  // An empty page gives a 500 with a short text; the headers set above are already on that
  // response.
  if (page.empty()) {
    response.status = 500;
    response.setHeader("Content-Type", "text/plain; charset=utf-8");
    response.body = "Unavailable\n";
    return response;
  }
  response.staticBody = page;
  return response;
}

}  // namespace tw
