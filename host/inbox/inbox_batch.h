#pragma once
// One fetch of the inbox, after the network: the service's mail list read,
// acknowledged mails set aside for another acknowledgement, and every other
// mail classified against the stored workspace.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "host/inbox/classify.h"
#include "wire/json_wire.h"

namespace tw {

// Event ids are 1 to this many bytes; longer ones are never shown or stored.
inline constexpr std::size_t kMaxEventIdBytes = 160;

struct InboxBatch {
  std::vector<ClassifiedEvent> events;     // in the order the service sent the mails
  std::vector<std::string> reacknowledge;  // acknowledged ids the service still holds, in mail order
};

// Reads the service's answer {"events": [mail, ...]}.
Status readMailList(wire::JsonCursor& cursor, std::vector<InboxMail>& mails);

// A stored workspace that cannot be read gives no songs and no playlists.
InboxBatch classifyInbox(const std::vector<InboxMail>& mails,
                         const std::optional<std::vector<std::string>>& acked, std::string_view stateJson,
                         std::string_view timestamp);

// {"events":[…]} in wire form.
std::string encodeEventsReply(const std::vector<ClassifiedEvent>& events);

}  // namespace tw
