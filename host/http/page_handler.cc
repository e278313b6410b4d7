#include "host/http/page_handler.h"

#include <string>
#include <string_view>

#include "host/http/local_host.h"
#include "page/embedded_page.h"

namespace tw {
namespace {

// What the page's script asks for first thing, named with the page itself:
// the browser starts both reads as this reply arrives, while it still takes
// the page in and lays it out, and the script's own requests take them
// over. Both are plain reads of the page's own origin, with its session.
constexpr std::string_view kFirstReads =
    "</api/status>; rel=preload; as=fetch; crossorigin, </api/state>; rel=preload; as=fetch; crossorigin";

}  // namespace

PageAnswer pageAnswerFor(std::string_view port, const HttpRequest& request) {
  if (request.path != "/" && request.path != "/index.html") return PageAnswer::notFound;
  if (!isLocalHostHeader(request.host, port)) return PageAnswer::invalidHost;
  return PageAnswer::page;
}

HttpResponse pageReply(PageAnswer answer) {
  switch (answer) {
    case PageAnswer::notFound:
      return plainTextResponse(404, "404 page not found");
    case PageAnswer::invalidHost:
      return plainTextResponse(403, "Invalid host");
    case PageAnswer::page:
      break;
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
  response.setHeader("Link", std::string(kFirstReads));
  response.staticBody = page;
  return response;
}

PreparedPages::PreparedPages()
    : answers_{PreparedResponse(pageReply(PageAnswer::page)),
               PreparedResponse(pageReply(PageAnswer::notFound)),
               PreparedResponse(pageReply(PageAnswer::invalidHost))} {}

HttpResponse PreparedPages::answer(std::string_view port, const HttpRequest& request) const {
  HttpResponse response;
  response.prepared = &prepared(pageAnswerFor(port, request));
  return response;
}

}  // namespace tw
