#include "host/inbox/classify.h"

#include <re2/re2.h>

#include <unordered_map>

#include "host/text/unicode_text.h"

namespace tw {
namespace {

constexpr std::string_view kSource = "forwarded-email";
constexpr std::string_view kVerificationCategory = "verification";
constexpr double kAutoApplyConfidence = 0.99;
constexpr double kReviewConfidence = 0.5;

// `\b` is an ASCII word boundary in RE2. The submitted pattern has none, so
// it also matches inside longer words ("resubmission received").
const RE2& declinedPattern() {
  static const RE2 pattern(
      "(?i)\\b(?:not added|did not add|didn't add|declined|rejected|won't be adding|will not add|passed "
      "on|unable to include)\\b");
  return pattern;
}

const RE2& acceptedPattern() {
  static const RE2 pattern(
      "(?i)\\b(?:added (?:your|the) (?:song|track)|added to (?:my|our|the) playlist|placed (?:your|the) "
      "(?:song|track)|now (?:on|in) (?:my|our|the) playlist|playlist placement confirmed)\\b");
  return pattern;
}

const RE2& submittedPattern() {
  static const RE2 pattern(
      "(?i)(?:submission (?:was )?received|received your submission|your track is (?:now )?under "
      "review|submitted your track)");
  return pattern;
}

// Money mentioned only to say there is none: removed from the text before
// it is searched for a request, so "there is no fee" or "we never charge
// artists" asks for nothing.
const RE2& moneyDeniedPattern() {
  static const RE2 pattern(
      "(?i)\\b(?:(?:no|zero|without(?: any| a)?) (?:[a-z]+ ){0,2}?(?:fees?|charges?|payments?|costs?|money)|"
      "(?:never|not|(?:do|does|did|wo)n['\xE2\x80\x99]t|do not|does not|will not|did not) (?:[a-z]+ ){0,2}?"
      "(?:charge[sd]?|ask(?:s|ed)? for (?:money|payments?|a fee|fees)|(?:accept|take|require)s? "
      "(?:any |a )?(?:money|payments?|fees?))|free of charge|for free)\\b");
  return pattern;
}

// What a request for money for a placement looks like: a price (a currency
// sign, code or word beside a figure), a fee, a payment, a payment
// service, streams or followers promised for money, a promotion package.
const RE2& paymentPattern() {
  static const RE2 pattern(
      "(?i)(?:[$\xE2\x82\xAC\xC2\xA3] ?[0-9]|[0-9] ?(?:[$\xE2\x82\xAC\xC2\xA3]|"
      "(?:usd|eur|gbp|cad|aud|dollars?|euros?|pounds?|bucks)\\b)|\\b(?:usd|eur|gbp|cad|aud) ?[0-9]|"
      "\\bfees?\\b|\\bpayments?\\b|\\bpay (?:for|us|me|a|the)\\b|"
      "\\b(?:paypal|venmo|cash ?app|zelle|revolut|stripe|ko-fi)\\b|"
      "\\bguaranteed (?:[0-9][0-9,.]*k? )?(?:streams|plays|followers|listeners)\\b|"
      "\\bpromo(?:tion(?:al)?)? (?:package|plan|deal)s?\\b)");
  return pattern;
}

// Each id once, in the order ids first appear, with the name of the last
// record that carries it: a later record with the same id replaces an
// earlier one.
template <class Record>
std::vector<std::pair<std::string, std::string>> namesById(const std::vector<Record>& records,
                                                           std::string Record::*name) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::unordered_map<std::string_view, std::size_t> positions;
  for (const auto& record : records) {
    const auto [at, added] = positions.try_emplace(record.id, entries.size());
    if (added) {
      entries.emplace_back(record.id, record.*name);
    } else {
      entries[at->second].second = record.*name;
    }
  }
  return entries;
}

// Curators are lower-cased but not trimmed; short ones never match.
std::vector<std::string> matchableCurators(const std::vector<AppPlaylist>& playlists) {
  std::vector<std::string> curators;
  curators.reserve(playlists.size());
  for (const auto& playlist : playlists) {
    std::string curator = lowerCaseText(playlist.curator);
    if (codePointCount(curator) < kMinCuratorCharacters) curator.clear();
    curators.push_back(std::move(curator));
  }
  return curators;
}

std::vector<std::string> playlistIds(const std::vector<AppPlaylist>& playlists) {
  std::vector<std::string> ids;
  ids.reserve(playlists.size());
  for (const auto& playlist : playlists) ids.push_back(playlist.id);
  return ids;
}

std::string onlyOne(const std::vector<std::string_view>& found) {
  return found.size() == 1 ? std::string(found.front()) : std::string();
}

std::string messageOf(const InboxMail& mail) {
  const std::string joined = mail.subject + " \xE2\x80\x94 " + mail.snippet;
  std::string_view message = trimUnicodeSpace(joined);
  const std::size_t limit = mail.category == kVerificationCategory ? kVerificationMessageBytes : kMessageBytes;
  // A cut through a character leaves broken bytes, which the reply's encoder
  // writes as U+FFFD.
  return std::string(message.substr(0, limit));
}

}  // namespace

WorkspaceNames::WorkspaceNames(const std::vector<AppSong>& songs, const std::vector<AppPlaylist>& playlists)
    : songTitles_(namesById(songs, &AppSong::title)),
      playlistNames_(namesById(playlists, &AppPlaylist::name)),
      curatorPlaylistIds_(playlistIds(playlists)),
      curators_(matchableCurators(playlists)) {}

std::string WorkspaceNames::songIn(std::string_view lowerText) const {
  // Two matches are as good as many: no single song.
  return onlyOne(songTitles_.in(lowerText, 2));
}

std::string WorkspaceNames::playlistIn(std::string_view lowerText) const {
  const auto byName = playlistNames_.in(lowerText, 2);
  if (!byName.empty()) return onlyOne(byName);
  // Every playlist of a curator counts, so two playlists of one curator (or
  // two entries with one id) name no single playlist.
  std::vector<std::string_view> byCurator;
  curators_.forEachMatch(lowerText, [&](std::size_t playlist) {
    byCurator.emplace_back(curatorPlaylistIds_[playlist]);
    return byCurator.size() < 2;
  });
  return onlyOne(byCurator);
}

std::string mailStatus(std::string_view lowerText, std::string_view category) {
  if (category == kVerificationCategory) return std::string(kVerificationCategory);
  const re2::StringPiece text(lowerText.data(), lowerText.size());
  if (RE2::PartialMatch(text, declinedPattern())) return "declined";
  if (RE2::PartialMatch(text, acceptedPattern())) return "accepted";
  if (RE2::PartialMatch(text, submittedPattern())) return "submitted";
  return {};
}

bool isTrustedSender(std::string_view sender) {
  const auto at = sender.rfind('@');
  if (at == std::string_view::npos) return false;
  // Nothing is stripped: "Name <a@groover.co>" keeps its ">" and is not trusted.
  const std::string domain = lowerCaseText(sender.substr(at + 1));
  for (std::string_view trusted : kTrustedSenderDomains) {
    if (domain == trusted) return true;
    if (domain.size() > trusted.size() && domain.ends_with(trusted) &&
        domain[domain.size() - trusted.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

bool asksForPayment(std::string_view lowerText) {
  std::string text(lowerText);
  RE2::GlobalReplace(&text, moneyDeniedPattern(), " ");
  return RE2::PartialMatch(text, paymentPattern());
}

ClassifiedEvent classify(const WorkspaceNames& names, const InboxMail& mail, std::string_view timestamp) {
  const std::string text = lowerCaseText(mail.subject + "\n" + mail.snippet);
  const bool trusted = isTrustedSender(mail.sender);
  ClassifiedEvent event;
  event.status = mailStatus(text, mail.category);
  event.songId = names.songIn(text);
  event.playlistId = names.playlistIn(text);
  // A submission platform's own receipts name its fees; only a curator who
  // writes directly asks to be paid for a placement.
  event.paymentRequest = !trusted && mail.category != kVerificationCategory && asksForPayment(text);
  // Acceptances and refusals always go to review, whoever sent them.
  event.autoApply = trusted && !event.paymentRequest && !event.songId.empty() && !event.playlistId.empty() &&
                    event.status == "submitted";
  event.confidence = event.autoApply ? kAutoApplyConfidence : kReviewConfidence;
  event.eventId = mail.id;
  event.message = messageOf(mail);
  event.sender = mail.sender;
  event.source = std::string(kSource);
  event.timestamp = std::string(timestamp);
  return event;
}

nlohmann::json classifiedEventJson(const ClassifiedEvent& event) {
  return {
      {"auto_apply", event.autoApply}, {"confidence", event.confidence}, {"event_id", event.eventId},
      {"message", event.message},      {"payment_request", event.paymentRequest},
      {"playlist_id", event.playlistId}, {"sender", event.sender},
      {"song_id", event.songId},       {"source", event.source},          {"status", event.status},
      {"timestamp", event.timestamp},
  };
}

}  // namespace tw
