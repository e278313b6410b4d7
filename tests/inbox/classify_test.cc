// Classification of forwarded curator mail, called directly. One row of the
// table also runs end to end in tests/service/service_link_test.cc.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/inbox/classify.h"

namespace tw {
namespace {

// Pins how a forwarded mail becomes a ClassifiedEvent. WorkspaceNames is built from songs and
// playlists and tells which id a lower-cased text names; mailStatus picks a status,
// isTrustedSender judges the address, asksForPayment looks for a request for money, and classify
// brings such answers together in one event, which classifiedEventJson writes out. The first test
// runs whole mails against the two shared tables, while several later ones call a single function
// to show one rule alone. An empty string stands for no id or no status throughout.
const std::vector<AppSong> kSongs = {
    {"s-neon", "Old Title"},
    {"s-neon", "Neon Skyline"},             // a later song with the same id wins
    {"s-abc", "Abc"},                       // 3 characters: never matched
    {"s-ruin", "  Ruin  "},                 // 4 characters once trimmed
    {"s-ete", "\xC3\x89t\xC3\xA9"},         // "Été": 3 characters in 5 bytes
    {"s-noir", "\xC3\x89T\xC3\x89 NOIR"},   // "ÉTÉ NOIR"
    {"s-gold", "Golden Hour"},
    {"s-gold-remix", "Golden Hour Remix"},
};

// The twins share a curator but not a name, so "Ivy Stone" points at two ids and picks neither.
// The other curators are unique, which lets "Sam Hollow" alone lead to p-radio.
const std::vector<AppPlaylist> kPlaylists = {
    {"p-chill", "Chill Harbor", "Marina Vox"},
    {"p-fog", "Fog", "Dana"},  // 3 and 4 characters: never
    {"p-radio", "Late Night Radio Show", "Sam Hollow"},
    {"p-twin1", "Twin One", "Ivy Stone"},
    {"p-twin2", "Twin Two", "Ivy Stone"},
};

// Rows are filled by position, so moving a field here silently shifts strings in every row below.
// The first five go into the mail, the rest are compared with the event.
struct MailCase {
  std::string id;
  std::string sender;
  std::string subject;
  std::string snippet;
  std::string category;
  // Expected:
  std::string status;
  // Empty both when no title occurs and when several ids match. "Golden Hour Remix" also contains
  // "Golden Hour", so s-gold and s-gold-remix both match and the result is empty.
  std::string song;
  std::string playlist;
  // True in the rows where four things meet: a platform's sender address, status "submitted", one
  // song and one playlist. Take one away, as "trusted-one-match" does with the playlist, and it is
  // false.
  bool autoApply;
  // Goes with autoApply: 0.99 where that is true, 0.5 in all other rows, whatever the status.
  double confidence;
};

// Take the "accepted" row: the text gives status accepted, "Neon Skyline" gives s-neon and "Chill
// Harbor" gives p-chill, but the sender is an ordinary curator, so the event is not applied by
// itself and keeps confidence 0.5.
TEST(Classify, MailsAreClassifiedMatchedAndTrusted) {
  const std::string curator = "curator@example.org";
  const std::vector<MailCase> cases = {
      // Status and its precedence.
      {"declined-first", curator, "Re: pitch", "We declined it, though we added your song to a list", "",
       "declined", "", "", false, 0.5},
      {"accepted", curator, "Good news", "We added the track to Chill Harbor: Neon Skyline", "", "accepted",
       "s-neon", "p-chill", false, 0.5},
      {"accepted-playlist", curator, "Neon Skyline", "now on our playlist", "", "accepted", "s-neon", "", false,
       0.5},
      {"submitted-in-word", curator, "Resubmission received", "thanks", "", "submitted", "", "", false, 0.5},
      {"submitted-caps", curator, "YOUR TRACK IS NOW UNDER REVIEW", "", "", "submitted", "", "", false, 0.5},
      {"declined-needs-word", curator, "predeclined", "nothing else", "", "", "", "", false, 0.5},
      {"declined-ascii-boundary", curator, "we declined\xC3\xA9", "", "", "declined", "", "", false, 0.5},
      {"nothing", curator, "Hello", "Just saying hi", "", "", "", "", false, 0.5},
      // Songs: length limits in characters, Unicode lower-casing, ambiguity.
      {"song-short", curator, "abc", "\xC3\xA9t\xC3\xA9 only", "", "", "", "", false, 0.5},
      {"song-four", curator, "RUIN", "", "", "", "s-ruin", "", false, 0.5},
      {"song-unicode", curator, "\xC3\xA9t\xC3\xA9 noir", "", "", "", "s-noir", "", false, 0.5},
      {"song-old-title", curator, "Old Title", "", "", "", "", "", false, 0.5},
      {"song-two", curator, "Golden Hour Remix", "", "", "", "", "", false, 0.5},
      // Playlists: names, then curators only when no name occurs.
      {"playlist-short", curator, "fog", "dana", "", "", "", "", false, 0.5},
      {"playlist-curator", curator, "From Sam Hollow", "", "", "", "", "p-radio", false, 0.5},
      {"playlist-name-beats-curator", curator, "Sam Hollow", "Chill Harbor", "", "", "", "p-chill", false, 0.5},
      {"playlist-two-names", curator, "Chill Harbor", "Late Night Radio Show", "", "", "", "", false, 0.5},
      {"playlist-twin-curator", curator, "Ivy Stone", "", "", "", "", "", false, 0.5},
      // Trusted platforms: only their submission receipts apply themselves.
      {"trusted", "receipts@groover.co", "Submission received", "Neon Skyline for Chill Harbor", "",
       "submitted", "s-neon", "p-chill", true, 0.99},
      {"trusted-subdomain", "noreply@mail.submithub.com", "Submission was received",
       "Neon Skyline / Chill Harbor", "", "submitted", "s-neon", "p-chill", true, 0.99},
      {"trusted-caps", "Robot@ONE-SUBMIT.COM", "received your submission", "Neon Skyline, Chill Harbor", "",
       "submitted", "s-neon", "p-chill", true, 0.99},
      {"lookalike", "receipts@notgroover.co", "Submission received", "Neon Skyline for Chill Harbor", "",
       "submitted", "s-neon", "p-chill", false, 0.5},
      {"display-name", "Groover <receipts@groover.co>", "Submission received", "Neon Skyline for Chill Harbor",
       "", "submitted", "s-neon", "p-chill", false, 0.5},
      {"trusted-acceptance", "receipts@groover.co", "Neon Skyline", "added to the playlist Chill Harbor", "",
       "accepted", "s-neon", "p-chill", false, 0.5},
      {"trusted-one-match", "receipts@groover.co", "Submission received", "Neon Skyline", "", "submitted",
       "s-neon", "", false, 0.5},
      // The mail provider's forwarding confirmation.
      {"verification", "forwarding-noreply@google.com", "Confirmation declined?", "Neon Skyline",
       "verification", "verification", "s-neon", "", false, 0.5},
      // The subject and snippet are one text: a name may not span them.
      {"split-name", curator, "Neon", "Skyline", "", "", "", "", false, 0.5},
  };
  // One set of names serves all rows. s-neon is listed twice and the later title replaces the
  // earlier, which is why the "song-old-title" row finds no song.
  const WorkspaceNames names(kSongs, kPlaylists);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The braces fill the mail by position: id, sender, subject, snippet, category. The time is
    // handed in by the caller and comes back unchanged as the timestamp, so the result does not
    // hang on the clock.
    const ClassifiedEvent event =
        classify(names, {c.id, c.sender, c.subject, c.snippet, c.category}, "2024-05-06T07:08:09Z");
    EXPECT_EQ(event.eventId, c.id);
    EXPECT_EQ(event.status, c.status);
    EXPECT_EQ(event.songId, c.song);
    EXPECT_EQ(event.playlistId, c.playlist);
    EXPECT_EQ(event.autoApply, c.autoApply);
    // An exact comparison of doubles works because the expected values are the same literals, 0.5
    // and 0.99, not results of arithmetic.
    EXPECT_EQ(event.confidence, c.confidence);
    EXPECT_EQ(event.sender, c.sender);
    EXPECT_EQ(event.source, "forwarded-email");
    EXPECT_EQ(event.timestamp, "2024-05-06T07:08:09Z");
  }
}

// Several patterns may fit one text, and the order settles it: the verification category first,
// then declined, accepted, submitted, and empty if none fits. "added your song; submission
// received" fits the last two and comes out as accepted.
TEST(Classify, StatusPatternsAndTheirOrder) {
  struct Case {
    // The text must already be lower-case, as the field name says; the category is passed as it
    // came.
    std::string lowerText, category, status;
  };
  const Case cases[] = {
      {"anything at all", "verification", "verification"},
      {"we declined it", "Verification", "declined"},  // the category compares byte for byte
      {"not added, but added your song", "", "declined"},
      {"added your song; submission received", "", "accepted"},
      {"we didn't add it", "", "declined"},
      {"passed on this one", "", "declined"},
      {"passed\non this one", "", ""},  // a line break is not the space of the pattern
      {"unable to include it", "", "declined"},
      {"placed the track", "", "accepted"},
      {"playlist placement confirmed", "", "accepted"},
      {"now in the playlist", "", "accepted"},
      {"added to our playlists", "", ""},  // the word must end there
      {"resubmitted your track", "", "submitted"},
      {"submissionreceived", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mailStatus(c.lowerText, c.category), c.status) << c.lowerText;
}

// The part after the last "@" must be a listed domain or end in a dot followed by one, in either
// letter case. So "mail.eu.submithub.com" passes, while "notgroover.co" fails for want of the dot.
// The address is not trimmed or unwrapped: a trailing space or a closing ">" makes it fail.
TEST(Classify, TrustedSendersAndTheirSubdomains) {
  struct Case {
    std::string sender;
    bool trusted;
  };
  const Case cases[] = {
      {"a@groover.co", true},
      {"a@one-submit.com", true},
      {"a@submithub.com", true},
      {"a@mail.eu.submithub.com", true},
      {"A@GROOVER.CO", true},
      {"x@y@groover.co", true},  // the last "@" starts the domain
      {"a@groover.co.evil.example", false},
      {"a@notgroover.co", false},
      {"a@.groover.co", true},  // a dot before the domain is all it takes
      {"groover.co", false},
      {"a@groover.co ", false},
      {"Groover <a@groover.co>", false},
      {"a@groover.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isTrustedSender(c.sender), c.trusted) << c.sender;
}

TEST(Classify, CuratorsOfFiveCharactersOrMoreStandForAPlaylist) {
  // None of these playlist names occurs in the texts searched below, so a hit can only come from
  // the curator.
  const WorkspaceNames names({}, {{"p-four", "Unused Name One", "Dana"},
                                  {"p-five", "Unused Name Two", "Dan\xC3\xA9l"},
                                  {"p-spaced", "Unused Name Three", "  Ab  "}});
  // "Dana" has 4 characters, one short of the limit. The text searched is given in lower-case,
  // while the names may be in mixed case.
  EXPECT_EQ(names.playlistIn("dana here"), "");
  EXPECT_EQ(names.playlistIn("dan\xC3\xA9l here"), "p-five");  // 5 characters in 6 bytes
  // Curators are not trimmed: the spaces count as characters.
  EXPECT_EQ(names.playlistIn("x  ab  x"), "p-spaced");
  // A later playlist with the same id replaces the earlier one's name.
  const WorkspaceNames renamed({}, {{"p", "First Name", ""}, {"p", "Second Name", ""}});
  // Only the second name is left for id "p"; keeping both would let an outdated name still match.
  EXPECT_EQ(renamed.playlistIn("first name"), "");
  EXPECT_EQ(renamed.playlistIn("second name"), "p");
  // Songs and playlists are looked up apart, so a playlist's name is no answer to songIn.
  EXPECT_EQ(renamed.songIn("second name"), "");
}

TEST(Classify, MessagesAreTrimmedAndCutInBytes) {
  const WorkspaceNames names({}, {});
  auto messageOf = [&](const std::string& subject, const std::string& snippet, const std::string& category) {
    // Only the message is read here, so the sender and the time can stay empty.
    return classify(names, {"id", "", subject, snippet, category}, "").message;
  };
  // Longer than both limits tested below, so each of those messages is cut.
  const std::string longSnippet(2000, 'v');
  // Subject and snippet are joined by a dash with a space on either side, and the outer white
  // space goes.
  EXPECT_EQ(messageOf("  Hello", "world \n", ""), "Hello \xE2\x80\x94 world");
  // With both parts empty, trimming also takes the spaces around the dash and leaves its 3 bytes
  // alone.
  EXPECT_EQ(messageOf("", "", ""), "\xE2\x80\x94");
  // "s — " is 6 bytes, so 444 of the snippet fill the 450.
  EXPECT_EQ(messageOf("s", longSnippet, ""), "s \xE2\x80\x94 " + std::string(444, 'v'));
  // Verification mail may be longer: 6 bytes of subject and dash plus 1444 of the snippet make
  // 1450, against 450 for other mail.
  EXPECT_EQ(messageOf("s", longSnippet, "verification"), "s \xE2\x80\x94 " + std::string(1444, 'v'));
  // 6 + 444 is exactly 450, so nothing is cut at the limit itself.
  EXPECT_EQ(messageOf("s", std::string(444, 'v'), ""), "s \xE2\x80\x94 " + std::string(444, 'v'));
  // A cut through a character keeps its first byte; the encoder mends it.
  EXPECT_EQ(messageOf("x", std::string(443, 'a') + "\xC3\xA9" + "tail", ""),
            "x \xE2\x80\x94 " + std::string(443, 'a') + "\xC3");
}

// Curators who want money for a placement write it in many ways; curators
// who say there is none, or mention money in passing, ask for nothing.
TEST(Classify, PaymentRequestsAreToldFromMoneyMentionedInPassing) {
  // One euro row splits its literal before "30" because a hex escape takes in every hex digit that
  // follows; unsplit, the digits would become part of the last escape.
  const struct {
    const char* text;
    // An amount needs a currency sign or word beside it: "$25", "25$" and "40 usd" ask, while "top
    // 50" does not. Words such as "fee" or "charge" ask for nothing when the text denies them.
    bool asks;
  } cases[] = {
      {"loved it! placement is $25 for 4 weeks", true},
      {"placement costs 25$ per month", true},
      {"the fee for a spot is 30 \xE2\x82\xAC", true},
      {"\xE2\x82\xAC" "30 and your song is in", true},
      {"\xC2\xA3 15 gets you two weeks", true},
      {"only 40 usd for the premium slot", true},
      {"usd 40 and it is yours", true},
      {"send 20 euros and we add it", true},
      {"it's 10 bucks", true},
      {"there is a small fee to cover our time", true},
      {"payment is due before we add the track", true},
      {"you pay for the placement once", true},
      {"send it via paypal to curator@x.org", true},
      {"we take venmo or cash app", true},
      {"guaranteed streams from real listeners!", true},
      {"guaranteed 10k plays in a month", true},
      {"check our promotion package", true},
      {"promo packages start at fifty", true},
      // Money said to be absent, or named in passing.
      {"we added your song. there is no fee, ever.", false},
      {"we never charge artists for placements", false},
      {"we don\xE2\x80\x99t charge anything, we just love music", false},
      {"we do not ask for payment", false},
      {"no submission fees here", false},
      {"submissions are free of charge", false},
      {"we listen to everything for free", false},
      {"thanks for the feedback on the mix", false},
      {"grab a coffee and enjoy the list", false},
      {"we passed on this one, sorry", false},
      {"it was added to the top 50 of the month", false},
      {"", false},
      // A denial does not hide a request beside it.
      {"no fee to submit; placement is $30 after review", true},
      // Markup is read as text.
      {"<b>fee</b>: <a href=\"https://pay.example\">25 usd</a>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The function sees only text and knows no sender; who wrote the mail matters only in
    // classify, tested further down.
    EXPECT_EQ(asksForPayment(c.text), c.asks);
  }
  // A long text is searched whole.
  EXPECT_TRUE(asksForPayment(std::string(20000, 'a') + " pay via paypal " + std::string(20000, 'b')));
}

// Naming money is not enough for classify: the sender and the category count too. The platform's
// receipt mentions "$4", yet it is no payment request and still applies itself, while a curator's
// receipt with the same song and playlist is flagged and not applied.
TEST(Classify, APaymentRequestIsNeverAppliedAndOnlyACuratorsMailIsOne) {
  const WorkspaceNames names(kSongs, kPlaylists);
  const struct {
    const char* name;
    InboxMail mail;
    bool payment;
    bool autoApply;
    // The request leaves the status alone: a curator who added the song and wants $20 still yields
    // "accepted".
    const char* status;
  } cases[] = {
      {"a curator asks", {"1", "curator@example.org", "Neon Skyline", "Added your song to Chill Harbor, fee is $20", ""},
       true, false, "accepted"},
      {"a trusted platform's receipt names its fee",
       {"2", "no-reply@groover.co", "Submission received", "Neon Skyline for Chill Harbor, fee 2 credits ($4)", ""},
       false, true, "submitted"},
      {"a curator's receipt asks", {"3", "x@curators.example", "Submission received", "Neon Skyline, Chill Harbor: pay via paypal", ""},
       true, false, "submitted"},
      {"a forwarding confirmation", {"4", "forwarding-noreply@google.com", "Confirm", "fee payment $5", "verification"},
       false, false, "verification"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClassifiedEvent event = classify(names, c.mail, "2024-01-01T00:00:00Z");
    EXPECT_EQ(event.paymentRequest, c.payment);
    EXPECT_EQ(event.autoApply, c.autoApply);
    EXPECT_EQ(event.status, c.status);
    // The flag is checked in the JSON as well, so the field and its wire key cannot drift apart.
    EXPECT_EQ(classifiedEventJson(event).at("payment_request"), c.payment);
  }
}

// paymentRequest is not set below, so the "false" in the expected text comes from the field's
// default.
TEST(Classify, EventJsonHasTheWireKeysInOrder) {
  ClassifiedEvent event;
  event.autoApply = true;
  event.confidence = 0.99;
  event.eventId = "e1";
  event.message = "m";
  event.playlistId = "p";
  event.sender = "s@x";
  event.songId = "song";
  event.source = "forwarded-email";
  event.status = "submitted";
  event.timestamp = "2024-01-01T00:00:00Z";
  // Comparing the whole dump fixes the spelling and the order of the keys, which is alphabetical.
  // The adjacent raw strings join into one line with no spaces between members.
  EXPECT_EQ(classifiedEventJson(event).dump(),
            R"({"auto_apply":true,"confidence":0.99,"event_id":"e1","message":"m","payment_request":false,"playlist_id":"p",)"
            R"("sender":"s@x","song_id":"song","source":"forwarded-email","status":"submitted",)"
            R"("timestamp":"2024-01-01T00:00:00Z"})");
}

}  // namespace
}  // namespace tw
