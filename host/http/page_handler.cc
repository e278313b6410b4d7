#include "host/http/page_handler.h"

#include "host/http/local_host.h"
#include "page/embedded_page.h"

namespace tw {

HttpResponse pageResponse(std::string_view port, const HttpRequest& request) {
  if (request.path != "/" && request.path != "/index.html") {
    return plainTextResponse(404, "404 page not found");
  }
  if (!isLocalHostHeader(request.host, port)) {
    return plainTextResponse(403, "Invalid host");
  }
  HttpResponse response;
  setSecurityHeaders(response, "text/html; charset=utf-8");
  std::string_view page = page::appHtml();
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
