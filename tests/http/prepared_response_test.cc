// Replies laid out once, compared with the bytes the server has always sent.

#include <string>

#include <gtest/gtest.h>

#include "host/http/page_handler.h"
#include "host/http/prepared_response.h"
#include "page/embedded_page.h"

namespace tw {
namespace {

// Checks that a reply laid out once gives fixed bytes for every connection form. PreparedPages
// hands out a PreparedResponse per PageAnswer; that object holds one body and a head for each
// ConnectionForm, and for a large body it also offers a copy to be sent by offset and length. The
// last test goes a level lower, to appendResponseHead with a hand-built HttpResponse. Expected
// heads are spelled out, so header order counts as much as values.
TEST(PreparedResponse, PageAnswersAreTheseBytesInEveryConnectionForm) {
  // The page's length is taken from the embedded bytes, so editing the page does not break this
  // test. The error bodies are fixed text, and their lengths, 19 and 13 with the line break, are
  // written out.
  const std::string pageLength = std::to_string(page::appHtml().size());
  const std::string pageHead =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Cache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "X-Frame-Options: DENY\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "Link: </api/status>; rel=preload; as=fetch; crossorigin, </api/state>; rel=preload; as=fetch; crossorigin\r\n"
      "Content-Length: " + pageLength + "\r\n";
  const std::string notFoundHead =
      "HTTP/1.1 404 Not Found\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Content-Length: 19\r\n";
  const std::string invalidHostHead =
      "HTTP/1.1 403 Forbidden\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Content-Length: 13\r\n";
  struct Case {
    PageAnswer answer;
    std::string head;
    std::string body;
  };
  const Case cases[] = {
      {PageAnswer::page, pageHead, std::string(page::appHtml())},
      {PageAnswer::notFound, notFoundHead, "404 page not found\n"},
      {PageAnswer::invalidHost, invalidHostHead, "Invalid host\n"},
  };
  PreparedPages pages;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head.substr(0, c.head.find('\r')));
    const PreparedResponse& prepared = pages.prepared(c.answer);
    // c.head stops before the blank line, so each form adds its own ending. HTTP/1.1 keeps a
    // connection open by default, hence no Connection line here.
    EXPECT_EQ(prepared.head(ConnectionForm::keepAlive), c.head + "\r\n");
    EXPECT_EQ(prepared.head(ConnectionForm::keepAliveHttp10), c.head + "Connection: keep-alive\r\n\r\n");
    EXPECT_EQ(prepared.head(ConnectionForm::close), c.head + "Connection: close\r\n\r\n");
    EXPECT_EQ(prepared.body(), c.body);
  }
  // The page is sent from the embedded bytes themselves, never a copy.
  EXPECT_FALSE(page::appHtml().empty());
  EXPECT_EQ(pages.prepared(PageAnswer::page).body().data(), page::appHtml().data());
}

TEST(PreparedResponse, OnlyALargeReplyIsSentFromTheSystemsCopyAndEachFormNamesItsBytes) {
  PreparedPages pages;
  const PreparedResponse& page = pages.prepared(PageAnswer::page);
  const std::size_t keepAliveHead = page.head(ConnectionForm::keepAlive).size();
  const std::size_t body = page.body().size();
  // The copy holds the keep-alive head and the body: that form is one range
  // of it, the others their own head and then the body's range.
  struct Case {
    ConnectionForm form;
    std::string_view prefix;
    std::size_t offset, length;
  };
  const Case cases[] = {
      {ConnectionForm::keepAlive, "", 0, keepAliveHead + body},
      {ConnectionForm::keepAliveHttp10, page.head(ConnectionForm::keepAliveHttp10), keepAliveHead, body},
      {ConnectionForm::close, page.head(ConnectionForm::close), keepAliveHead, body},
  };
  for (const auto& c : cases) {
    auto reply = page.sendable(c.form);
    // Stops the test when there is no copy, since the lines below dereference the optional.
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->bytes->size(), keepAliveHead + body);
    EXPECT_EQ(reply->prefix, c.prefix);
    EXPECT_EQ(reply->offset, c.offset);
    EXPECT_EQ(reply->length, c.length);
  }
  // These bodies are 19 and 13 bytes, too small for a copy, so there is no range to send.
  EXPECT_FALSE(pages.prepared(PageAnswer::notFound).sendable(ConnectionForm::keepAlive).has_value());
  EXPECT_FALSE(pages.prepared(PageAnswer::invalidHost).sendable(ConnectionForm::close).has_value());
}

TEST(PreparedResponse, KeepsItsOwnBodyWhenMovedAndLeavesOutWhatBelongsToOneRequest) {
  HttpResponse response = plainTextResponse(409, "Taken");
  response.closeConnection = true;
  int ran = 0;
  // Counts its calls, so the last check shows that neither preparing nor moving the reply runs it.
  response.afterSend = [&ran] { ++ran; };
  PreparedResponse first(std::move(response));
  PreparedResponse moved(std::move(first));
  EXPECT_EQ(moved.body(), "Taken\n");
  // closeConnection was set above, yet this head has no Connection line: the form asked for
  // decides, not the response.
  EXPECT_EQ(moved.head(ConnectionForm::keepAlive),
            "HTTP/1.1 409 Conflict\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Content-Length: 6\r\n\r\n");
  EXPECT_EQ(ran, 0);
}

TEST(ResponseHead, AppendsAfterWhatIsThereAndCountsTheBodyItIsGiven) {
  HttpResponse response;
  response.status = 204;
  response.setHeader("X-One", "1");
  std::string out = "kept|";
  // The body size is an argument of its own, and the Content-Length line is written even when it
  // is 0.
  appendResponseHead(out, response, 0, ConnectionForm::close);
  EXPECT_EQ(out, "kept|HTTP/1.1 204 No Content\r\nX-One: 1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace tw
