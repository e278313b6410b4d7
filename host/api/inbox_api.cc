/*
 * Serves the mails of the online inbox to the page and takes back its acknowledgements. Both
 * handlers copy the account under the app lock, call the service without the lock, and compare the
 * account again before they write the call's outcome into the app. An acknowledgement is saved in
 * the local record first and forwarded second, so a failed forward loses nothing: a later fetch
 * classifies against that record and asks the service again.
 */
#include "host/api/inbox_api.h"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/api/decode.h"
#include "host/inbox/inbox_batch.h"
#include "wire/json_fields.h"
#include "host/service/service_client.h"
#include "host/api/respond.h"
#include "host/text/rfc3339_time.h"
#include "host/store/state_store.h"

namespace tw {
namespace {

struct AckRequest {
  std::optional<std::vector<std::string>> ids;  // nullopt when absent or null
};

Status readAckRequest(wire::JsonCursor& cursor, AckRequest& request) {
  return readObjectFields(cursor, {{"ids", [&](wire::JsonCursor& c) { return readTextListOrNull(c, request.ids); }}});
}

// An absent list goes to the service as JSON null, not as an empty array.
nlohmann::json idsJson(const std::optional<std::vector<std::string>>& ids) {
  if (!ids) return nullptr;
  return *ids;
}

bool isValidEventId(const std::string& id) { return !id.empty() && id.size() <= kMaxEventIdBytes; }

// The stored list plus the new ids, each once, oldest first; over the bound
// the oldest go, so the ids just acknowledged always stay.
std::vector<std::string> mergedAcknowledgements(const std::optional<std::vector<std::string>>& stored,
                                                const std::vector<std::string>& added) {
  // Both sets hold views into `stored` and `added`, which outlive them. Views into `merged` would
  // dangle once growth moves its strings.
  const std::unordered_set<std::string_view> addedNow(added.begin(), added.end());
  std::unordered_set<std::string_view> seen;
  std::vector<std::string> merged;
  if (stored) {
    // A stored id that is acknowledged again is skipped here and appended below, so it counts as
    // new: stored a, b, c with added b, d gives a, c, b, d.
    for (const auto& id : *stored) {
      if (!addedNow.contains(id) && seen.insert(id).second) merged.push_back(id);
    }
  }
  for (const auto& id : added) {
    if (seen.insert(id).second) merged.push_back(id);
  }
  // With 2950 stored ids and 200 others added, the first 150 go. A request's limit of 200 is far
  // below the bound, so the cut never reaches the added ones.
  if (merged.size() > kMaxAckedIds) {
    merged.erase(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(merged.size() - kMaxAckedIds));
  }
  return merged;
}

HttpResponse emptyEvents() { return respond(200, {{"events", nlohmann::json::array()}}); }

}  // namespace

HttpResponse handleGetEvents(App& app, const HttpRequest&) {
  const AccountInfo account = readLocked(app, [&] { return app.data.account; });
  if (!isConnected(account)) return emptyEvents();

  std::vector<InboxMail> mails;
  Status fetched = remote(*app.client, account.endpoint, "/v1/events", std::nullopt, account.token,
                          [&](wire::JsonCursor& cursor) { return readMailList(cursor, mails); });
  InboxBatch batch;
  {
    std::lock_guard lock(app.mu);
    // Disconnected or deleted while the service answered: what it sent is
    // not this PC's inbox any more.
    if (app.data.account != account) return emptyEvents();
    // Looked at only after the account check, so a failed call for an old account leaves no error
    // on the one that replaced it.
    if (!fetched) {
      app.lastError = fetched.error().message();
      return respondError(502, "Cannot reach secure email inbox: " + fetched.error().message());
    }
    const std::string now = rfc3339UtcNow();
    app.lastSuccess = now;
    app.lastError.clear();
    // Classified against the workspace and acknowledgements as they are
    // now, not as they were when the call began.
    batch = classifyInbox(mails, app.data.acked, app.data.state, now);
  }
  if (!batch.reacknowledge.empty()) {
    // The service still holds events we acknowledged; ask again, quietly.
    bool ignored = false;
    (void)remote(*app.client, account.endpoint, "/v1/ack", nlohmann::json{{"ids", batch.reacknowledge}}, account.token,
                 okAnswer(ignored));
  }
  return respondEncoded(200, encodeEventsReply(batch.events));
}

HttpResponse handlePostAck(App& app, const HttpRequest& request) {
  AckRequest body;
  Status decoded = decode(request, [&](wire::JsonCursor& cursor) { return readAckRequest(cursor, body); });
  if (!decoded || (body.ids && body.ids->size() > kMaxAckIdsPerRequest)) {
    return respondError(400, "Invalid acknowledgement");
  }
  const std::vector<std::string> added = body.ids.value_or(std::vector<std::string>{});
  // Every id is checked before anything is saved; one bad id refuses the whole request.
  for (const auto& id : added) {
    if (!isValidEventId(id)) return respondError(400, "Invalid acknowledgement ID");
  }

  AccountInfo account;
  {
    std::lock_guard lock(app.mu);
    RecordChange change;
    change.acked = mergedAcknowledgements(app.data.acked, added);
    if (!saveChange(app, std::move(change))) {
      return respondError(500, "Cannot save acknowledgement");
    }
    // Copied under the same lock as the save, so the forward goes to the account that was current
    // when the ids were recorded.
    account = app.data.account;
  }

  if (isConnected(account)) {
    bool ignored = false;
    Status forwarded = remote(*app.client, account.endpoint, "/v1/ack", nlohmann::json{{"ids", idsJson(body.ids)}},
                              account.token, okAnswer(ignored));
    // The ids are already saved, so a failed forward is only noted and the page still gets its ok.
    if (!forwarded) {
      std::lock_guard lock(app.mu);
      if (app.data.account == account) {
        app.lastError = "Inbox cleanup will retry later: " + forwarded.error().message();
      }
    }
  }
  return respond(200, {{"ok", true}});
}

}  // namespace tw
