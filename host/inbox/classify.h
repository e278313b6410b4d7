#pragma once
// Classification of one forwarded curator mail against the workspace: what
// the curator said, which song and playlist the mail is about, whether the
// sender is a known submission platform, and whether the page may apply it
// to its tracker without review.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/store/app_state.h"
#include "host/text/literal_set.h"
#include "host/inbox/occurrences.h"

namespace tw {

// A mail as the online service keeps it.
struct InboxMail {
  std::string id;
  std::string sender;
  std::string subject;
  std::string snippet;
  std::string category;
};

struct ClassifiedEvent {
  bool autoApply = false;
  double confidence = 0.5;
  std::string eventId;
  std::string message;
  // The curator asks the artist to pay for a placement.
  bool paymentRequest = false;
  std::string playlistId;
  std::string sender;
  std::string songId;
  std::string source;
  std::string status;
  std::string timestamp;
};

// Mail domains of the submission platforms whose receipts may be applied
// without review, tried in this order; their subdomains count too.
inline constexpr std::array<std::string_view, 3> kTrustedSenderDomains = {"groover.co", "one-submit.com",
                                                                           "submithub.com"};
inline constexpr std::size_t kMessageBytes = 450;
// A forwarding confirmation carries the link the artist needs to finish the
// mail provider's set-up, so more of it reaches the page.
inline constexpr std::size_t kVerificationMessageBytes = 1450;
// A curator name needs at least this many characters to stand in for a
// playlist name.
inline constexpr std::size_t kMinCuratorCharacters = 5;

// The workspace's songs and playlists, prepared once for many mails.
class WorkspaceNames {
 public:
  WorkspaceNames(const std::vector<AppSong>& songs, const std::vector<AppPlaylist>& playlists);

  // The one song whose title occurs in `lowerText`, or empty.
  std::string songIn(std::string_view lowerText) const;
  // The one playlist whose name occurs, or, when no name occurs at all, the
  // one playlist whose curator occurs; else empty.
  std::string playlistIn(std::string_view lowerText) const;

 private:
  NameOccurrences songTitles_;
  NameOccurrences playlistNames_;
  std::vector<std::string> curatorPlaylistIds_;  // per playlist, in list order
  LiteralSet curators_;
};

// "verification", "declined", "accepted", "submitted" or empty.
std::string mailStatus(std::string_view lowerText, std::string_view category);

bool isTrustedSender(std::string_view sender);

// Whether a mail's lower-cased text asks the artist for money: a price with
// a currency, a fee or payment, a payment service, bought streams or a
// promotion package. Money mentioned only to say there is none ("no fee",
// "we never charge") does not count.
bool asksForPayment(std::string_view lowerText);

ClassifiedEvent classify(const WorkspaceNames& names, const InboxMail& mail, std::string_view timestamp);

// The event's JSON object, keys in the wire's sorted order.
nlohmann::json classifiedEventJson(const ClassifiedEvent& event);

}  // namespace tw
