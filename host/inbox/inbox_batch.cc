/*
 * Turns a JSON list of mails into classified events and a list of ids to acknowledge again.
 * readMailList fills the mails through readMails and readMail; classifyInbox sets aside those
 * already acknowledged and classifies the others against the names in the saved state;
 * encodeEventsReply writes the events out as JSON.
 */
#include "host/inbox/inbox_batch.h"

#include <unordered_set>

#include "host/store/app_state.h"
#include "wire/json_fields.h"

namespace tw {
namespace {

Status readMail(wire::JsonCursor& cursor, InboxMail& mail) {
  return readObjectFields(
      cursor, {
                  {"id", [&](wire::JsonCursor& c) { return readTextOrNull(c, mail.id); }},
                  {"sender", [&](wire::JsonCursor& c) { return readTextOrNull(c, mail.sender); }},
                  {"subject", [&](wire::JsonCursor& c) { return readTextOrNull(c, mail.subject); }},
                  {"snippet", [&](wire::JsonCursor& c) { return readTextOrNull(c, mail.snippet); }},
                  {"category", [&](wire::JsonCursor& c) { return readTextOrNull(c, mail.category); }},
              });
}

Status readMails(wire::JsonCursor& cursor, std::vector<InboxMail>& mails) {
  std::optional<std::vector<InboxMail>> list;
  Status read = readObjectListOrNull(cursor, list, readMail);
  // The list is read into a local first, so a failed read leaves the caller's mails as they were.
  // A null list becomes an empty one.
  if (!read) return Error::wrap("events", read.error());
  mails = std::move(list).value_or(std::vector<InboxMail>{});
  return {};
}

struct WorkspaceLists {
  std::vector<AppSong> songs;
  std::vector<AppPlaylist> playlists;
};

WorkspaceLists workspaceLists(std::string_view stateJson) {
  auto view = parseAppState(stateJson);
  // A state that does not parse counts as an empty workspace: mails are still classified, but
  // without a song or playlist none can be applied automatically.
  if (!view) return {};
  WorkspaceLists lists;
  if (view->songs) lists.songs = std::move(*view->songs);
  if (view->playlists) lists.playlists = std::move(*view->playlists);
  return lists;
}

}  // namespace

Status readMailList(wire::JsonCursor& cursor, std::vector<InboxMail>& mails) {
  Status isObject = requireObjectOrNull(cursor);
  if (!isObject) return Error::wrap("events answer", isObject.error());
  return readObjectFields(cursor, {{"events", [&](wire::JsonCursor& c) { return readMails(c, mails); }}});
}

InboxBatch classifyInbox(const std::vector<InboxMail>& mails,
                         const std::optional<std::vector<std::string>>& acked, std::string_view stateJson,
                         std::string_view timestamp) {
  // Holds views into `acked`, which outlives the set; no list at all acts like an empty one.
  std::unordered_set<std::string_view> acknowledged;
  if (acked) acknowledged.insert(acked->begin(), acked->end());

  const WorkspaceLists lists = workspaceLists(stateJson);
  const WorkspaceNames names(lists.songs, lists.playlists);

  InboxBatch batch;
  for (const auto& mail : mails) {
    // Tested before the id's length, so an acknowledged id is repeated even when it is too long
    // for a new event. Mails that share an id are not merged.
    if (acknowledged.contains(mail.id)) {
      batch.reacknowledge.push_back(mail.id);
      continue;
    }
    // Such a mail lands in neither list; an id of exactly kMaxEventIdBytes still passes.
    if (mail.id.empty() || mail.id.size() > kMaxEventIdBytes) continue;
    batch.events.push_back(classify(names, mail, timestamp));
  }
  return batch;
}

std::string encodeEventsReply(const std::vector<ClassifiedEvent>& events) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& event : events) list.push_back(classifiedEventJson(event));
  return wire::encode(nlohmann::json{{"events", std::move(list)}});
}

}  // namespace tw
