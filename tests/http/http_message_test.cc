// Requests and responses as plain values.

#include <string>

#include <gtest/gtest.h>

#include "host/http/http_message.h"

namespace tw {
namespace {

// Builds requests and responses in memory, with no socket, and compares header lists whole, so
// order, spelling and extra entries count as well as values.
TEST(HttpRequest, HeaderIsTheFirstValueWhateverTheLetterCaseOfItsName) {
  HttpRequest request;
  request.headers = {{"X-Trackwell-CSRF", "first"}, {"x-trackwell-csrf", "second"}, {"Host", ""}};
  EXPECT_EQ(request.header("x-TRACKWELL-csrf"), "first");
  // A header that is present but empty reads the same as the absent Origin below, so header()
  // alone can't tell the two apart.
  EXPECT_EQ(request.header("Host"), "");
  EXPECT_EQ(request.header("Origin"), "");
  // The whole name has to match: this one is a prefix of a stored name and finds nothing.
  EXPECT_EQ(request.header("X-Trackwell"), "");
}

TEST(HttpResponse, SetHeaderReplacesAnyLetterCaseAndKeepsItsPlace) {
  HttpResponse response;
  response.setHeader("Content-Type", "a");
  response.setHeader("X-Other", "b");
  // Overwrites entry 0 instead of appending a third, and the name keeps its first spelling,
  // "Content-Type".
  response.setHeader("content-type", "c");
  EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{
                                  {"Content-Type", "c"}, {"X-Other", "b"}}));
}

TEST(HttpResponse, BodyBytesArePreferablyTheStaticBody) {
  HttpResponse response;
  response.body = "owned";
  EXPECT_EQ(response.bodyBytes(), "owned");
  static const char kPage[] = "static";
  // body still holds "owned", so the static bytes win by precedence, not because body is empty.
  response.staticBody = kPage;
  EXPECT_EQ(response.bodyBytes(), "static");
}

TEST(HttpResponse, SecurityHeadersAndPlainText) {
  HttpResponse page;
  setSecurityHeaders(page, "text/html; charset=utf-8");
  EXPECT_EQ(page.headers, (std::vector<std::pair<std::string, std::string>>{
                              {"Content-Type", "text/html; charset=utf-8"},
                              {"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"X-Frame-Options", "DENY"},
                              {"Referrer-Policy", "no-referrer"}}));

  HttpResponse refusal = plainTextResponse(431, "431 Request Header Fields Too Large");
  EXPECT_EQ(refusal.status, 431u);
  // The helper adds the newline; callers pass the text without one.
  EXPECT_EQ(refusal.body, "431 Request Header Fields Too Large\n");
  EXPECT_EQ(refusal.headers, (std::vector<std::pair<std::string, std::string>>{
                                 {"Content-Type", "text/plain; charset=utf-8"},
                                 {"X-Content-Type-Options", "nosniff"}}));
  // Even a 431 leaves the connection open unless the caller sets this flag.
  EXPECT_FALSE(refusal.closeConnection);
}

}  // namespace
}  // namespace tw
