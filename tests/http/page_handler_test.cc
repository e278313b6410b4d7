// Delivery of the embedded page, called directly; tests/api/gateway_test.cc
// keeps one row over a socket.

#include <string>

#include <gtest/gtest.h>

#include "host/http/page_handler.h"
#include "page/embedded_page.h"

namespace tw {
namespace {

// Runs one table of requests through both ways of answering for the page: pageResponse(), which
// returns a response to inspect, and PreparedPages::answer(), which points at one of its ready
// replies. A row passes only if the two agree on page, unknown path or invalid host. The port goes
// in as text and has to match the one in the host exactly.
TEST(PageHandler, ChecksThePathThenTheHost) {
  const std::string p = "18765";
  struct Case {
    std::string method, path, host;
    unsigned status;
    std::string body;
    PageAnswer answer;
  };
  // Paths match exactly, so "/INDEX.HTML" and the empty path are unknown. The favicon row fixes
  // the order of the checks: its path and host are both wrong, and it gets 404, not 403.
  const Case cases[] = {
      {"GET", "/", "127.0.0.1:" + p, 200, "", PageAnswer::page},
      {"GET", "/index.html", "localhost:" + p, 200, "", PageAnswer::page},
      {"POST", "/", "127.0.0.1:" + p, 200, "", PageAnswer::page},
      {"HEAD", "/", "127.0.0.1:" + p, 200, "", PageAnswer::page},
      {"GET", "/index.htm", "127.0.0.1:" + p, 404, "404 page not found\n", PageAnswer::notFound},
      {"GET", "/INDEX.HTML", "127.0.0.1:" + p, 404, "404 page not found\n", PageAnswer::notFound},
      {"GET", "/app.html", "127.0.0.1:" + p, 404, "404 page not found\n", PageAnswer::notFound},
      {"GET", "", "127.0.0.1:" + p, 404, "404 page not found\n", PageAnswer::notFound},
      {"GET", "/favicon.ico", "evil.example", 404, "404 page not found\n", PageAnswer::notFound},
      {"GET", "/", "localhost", 403, "Invalid host\n", PageAnswer::invalidHost},
      {"GET", "/", "127.0.0.1:80", 403, "Invalid host\n", PageAnswer::invalidHost},
      {"GET", "/", "[::1]:" + p, 403, "Invalid host\n", PageAnswer::invalidHost},
      {"GET", "/", "LOCALHOST:" + p, 403, "Invalid host\n", PageAnswer::invalidHost},
      {"GET", "/", "", 403, "Invalid host\n", PageAnswer::invalidHost},
  };
  // One instance serves all rows because the replies are compared by address, which holds only
  // within the same object.
  const PreparedPages pages;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.host);
    HttpRequest request;
    request.method = c.method;
    request.path = c.path;
    // No row has a query, so target and path are equal.
    request.target = c.path;
    request.host = c.host;
    HttpResponse response = pageResponse(p, request);
    EXPECT_EQ(response.status, c.status);
    // The prepared form answers the same request with the same answer.
    EXPECT_EQ(pages.answer(p, request).prepared, &pages.prepared(c.answer));
    // The empty body in the 200 rows is not compared; the page is checked by address and size
    // instead. That includes HEAD, whose response still carries the page here.
    if (c.status == 200) {
      EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{
                                      {"Content-Type", "text/html; charset=utf-8"},
                                      {"Cache-Control", "no-store"},
                                      {"X-Content-Type-Options", "nosniff"},
                                      {"X-Frame-Options", "DENY"},
                                      {"Referrer-Policy", "no-referrer"},
                                      {"Link", "</api/status>; rel=preload; as=fetch; crossorigin, "
                                               "</api/state>; rel=preload; as=fetch; crossorigin"}}));
      // The page's own bytes, not a copy.
      EXPECT_EQ(response.bodyBytes().data(), page::appHtml().data());
      // The address alone would also match a view cut short.
      EXPECT_EQ(response.bodyBytes().size(), page::appHtml().size());
      EXPECT_FALSE(page::appHtml().empty());
    } else {
      EXPECT_EQ(response.bodyBytes(), c.body);
      // Refusals carry just these two headers, without the page's Cache-Control or Link.
      EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{
                                      {"Content-Type", "text/plain; charset=utf-8"},
                                      {"X-Content-Type-Options", "nosniff"}}));
    }
  }
}

}  // namespace
}  // namespace tw
