// One fetch's batch: the service's mail list read, acknowledged mails set
// aside, every other mail classified against the stored workspace.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/inbox/inbox_batch.h"
#include "wire/json_wire.h"

namespace tw {
namespace {

// The one song title and the one playlist name are the words of the default text in mail(), so a
// mail built from an id alone has something to match. Change one of the three strings and the
// others must follow.
const std::string kWorkspace =
    R"({"songs":[{"id":"s-neon","title":"Neon Skyline"}],)"
    R"("playlists":[{"id":"p-chill","name":"Chill Harbor","curator":"Marina Vox"}],"entries":[]})";

// The members are filled by position and are strings throughout, so reordering them in InboxMail
// would still compile here and quietly put the texts in the wrong places.
InboxMail mail(std::string id, std::string subject = "Neon Skyline for Chill Harbor") {
  return {std::move(id), "receipts@groover.co", "Submission received", std::move(subject), ""};
}

std::vector<std::string> idsOf(const std::vector<ClassifiedEvent>& events) {
  std::vector<std::string> ids;
  for (const auto& event : events) ids.push_back(event.eventId);
  return ids;
}

TEST(InboxBatch, AcknowledgedMailsAreSetAsideAndBadIdsDropped) {
  const std::string id160(160, 'i');
  // The ids sit on both sides of the limit: 160 characters is kept, 161 is dropped, and so is the
  // empty id. A repeated id stands in both groups to show that neither list removes duplicates.
  const std::vector<InboxMail> mails = {mail("first"), mail("acked-2"), mail(""),      mail(std::string(161, 'j')),
                                        mail(id160),   mail("twice"),   mail("twice"), mail("acked-1"),
                                        mail("acked-2")};
  // "never-seen" belongs to no mail in this batch, so it must not turn up in reacknowledge.
  const InboxBatch batch =
      classifyInbox(mails, std::vector<std::string>{"acked-1", "acked-2", "never-seen"}, kWorkspace, "T");
  EXPECT_EQ(idsOf(batch.events), (std::vector<std::string>{"first", id160, "twice", "twice"}));
  // The order is that of the mails, not of the acknowledged list: acked-2 comes second in the
  // batch, acked-1 eighth and acked-2 again ninth.
  EXPECT_EQ(batch.reacknowledge, (std::vector<std::string>{"acked-2", "acked-1", "acked-2"}));
  // Every event was classified against the stored workspace.
  for (const auto& event : batch.events) {
    EXPECT_EQ(event.songId, "s-neon");
    EXPECT_EQ(event.playlistId, "p-chill");
    EXPECT_TRUE(event.autoApply);
    EXPECT_EQ(event.timestamp, "T");
  }
}

TEST(InboxBatch, AWorkspaceThatCannotBeReadMatchesNothing) {
  for (const std::string state : {"null", "[]", R"({"songs":7})", "not json", ""}) {
    SCOPED_TRACE(state);
    // With nullopt in place of an acknowledged list nothing is set aside, so the mail must come
    // out as an event even though the workspace is unusable.
    const InboxBatch batch = classifyInbox({mail("m")}, std::nullopt, state, "T");
    ASSERT_EQ(batch.events.size(), 1u);
    EXPECT_EQ(batch.events[0].songId, "");
    EXPECT_EQ(batch.events[0].playlistId, "");
    // The status comes from the mail's own text and survives a bad workspace; what is lost is the
    // song, the playlist and with them the automatic apply.
    EXPECT_EQ(batch.events[0].status, "submitted");
    EXPECT_FALSE(batch.events[0].autoApply);
    EXPECT_TRUE(batch.reacknowledge.empty());
  }
}

TEST(InboxBatch, MailListIsReadWithTheDecoderRules) {
  struct Case {
    std::string answer;
    bool ok;
    std::vector<std::string> ids;
  };
  // Key names match in any letter case, and a null or absent list reads as empty. A null entry
  // still counts as a mail, with an empty id, so the first answer gives three mails. A value of
  // the wrong type or a cut-off text fails the whole read.
  const Case cases[] = {
      {R"({"events":[{"id":"a","subject":"s"},null,{"id":null}]})", true, {"a", "", ""}},
      {R"({"EVENTS":[{"ID":"cased"}]})", true, {"cased"}},
      {R"({"events":null,"other":[1]})", true, {}},
      {R"({})", true, {}},
      {"null", true, {}},
      {R"({"events":"many"})", false, {}},
      {R"({"events":[{"id":7}]})", false, {}},
      {R"({"events":[1,2]})", false, {}},
      {R"([{"id":"x"}])", false, {}},
      {"<html>gateway</html>", false, {}},
      {R"({"events":[{"id":"cut)", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    wire::JsonCursor cursor(c.answer);
    std::vector<InboxMail> mails;
    Status read = readMailList(cursor, mails);
    ASSERT_EQ(read.ok(), c.ok);
    // After a failed read the contents of mails are left unchecked, so callers can't count on
    // them.
    if (!c.ok) continue;
    std::vector<std::string> ids;
    for (const auto& m : mails) ids.push_back(m.id);
    EXPECT_EQ(ids, c.ids);
  }
  // The unknown key "x" has to be skipped without failing the read or disturbing the five known
  // fields.
  wire::JsonCursor cursor(R"({"events":[{"id":"i","sender":"s","subject":"t","snippet":"n","category":"c","x":1}]})");
  std::vector<InboxMail> mails;
  ASSERT_TRUE(readMailList(cursor, mails).ok());
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].id, "i");
  EXPECT_EQ(mails[0].sender, "s");
  EXPECT_EQ(mails[0].subject, "t");
  EXPECT_EQ(mails[0].snippet, "n");
  EXPECT_EQ(mails[0].category, "c");
}

TEST(InboxBatch, RepliesInWireFormWithBrokenBytesMended) {
  EXPECT_EQ(encodeEventsReply({}), "{\"events\":[]}");
  // Fields not set below show their defaults in the reply, among them the confidence of 0.5.
  ClassifiedEvent event;
  event.eventId = "e";
  // 0xC3 opens a two-byte UTF-8 character whose second byte never comes, so the encoder has to
  // replace it with U+FFFD.
  event.message = "x \xC3";
  event.status = "<b>";
  EXPECT_EQ(encodeEventsReply({event}),
            R"({"events":[{"auto_apply":false,"confidence":0.5,"event_id":"e","message":"x \ufffd",)"
            R"("payment_request":false,"playlist_id":"","sender":"","song_id":"","source":"","status":"\u003cb\u003e","timestamp":""}]})");
}

}  // namespace
}  // namespace tw
