#include "host/api/state_api.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "host/store/app_state.h"
#include "host/api/decode.h"
#include "wire/json_fields.h"
#include "wire/json_wire.h"
#include "host/api/respond.h"
#include "host/store/state_store.h"

namespace tw {
namespace {

constexpr std::chrono::milliseconds kQuitDelay{300};

struct StateSaveRequest {
  std::string_view state;  // raw text as sent; empty when the key is missing
  std::string compacted;   // the same value in stored form
  // The server's view of the state, or why it has none.
  AppState view;
  Status viewRead;
  std::int64_t rev = 0;
};

Status readStateSaveRequest(wire::JsonCursor& cursor, StateSaveRequest& request) {
  TW_TRY(requireObjectOrNull(cursor));
  return readObjectFields(
      cursor, {
                  {"state",
                   [&](wire::JsonCursor& c) {
                     // Validating, compacting and reading the view in one
                     // pass: this is a whole workspace, up to tens of MiB,
                     // on every save.
                     request.compacted.clear();
                     request.view = {};
                     return c.compactValueWhileReading(
                         request.compacted, &request.state,
                         [&](wire::JsonCursor& value) -> Status {
                           TW_TRY_ASSIGN(request.view, readAppState(value));
                           return {};
                         },
                         request.viewRead);
                   }},
                  {"rev", [&](wire::JsonCursor& c) { return readInt64OrNull(c, request.rev); }},
              });
}

bool fitsWorkspaceLimits(const AppState& view) {
  return view.songs && view.playlists && view.entries &&
         view.songs->size() <= kMaxSongs && view.playlists->size() <= kMaxPlaylists &&
         view.entries->size() <= kMaxEntries;
}

}  // namespace

HttpResponse handleGetState(App& app, const HttpRequest&) {
  std::string body;
  // Room for escapes too, so a workspace with some text beyond ASCII is not
  // copied once more as it grows; room never written costs no memory.
  body.reserve(app.data.state.size() + app.data.state.size() / 8 + 64);
  body += "{\"rev\":";
  body += std::to_string(app.data.rev);
  body += ",\"state\":";
  // Text beyond ASCII goes out escaped: the page turns a reply that is
  // ASCII throughout into a string several times faster, and at tens of
  // megabytes that is most of what stands between starting and the
  // workspace on screen.
  wire::appendAsciiOnly(body, app.data.state);
  body += '}';
  return respondEncoded(200, std::move(body));
}

HttpResponse handlePostState(App& app, const HttpRequest& request) {
  StateSaveRequest save_request;
  Status decoded = decode(request, [&](wire::JsonCursor& cursor) {
    return readStateSaveRequest(cursor, save_request);
  });
  if (!decoded) return respondError(400, "Invalid state");

  if (save_request.rev != app.data.rev) {
    return respondError(409, "Another tab updated your data. Reload to continue.");
  }

  if (save_request.state.empty() || save_request.state.size() > kMaxStateBytes) {
    return respondError(400, "Invalid state size or JSON");
  }
  if (!save_request.viewRead || !fitsWorkspaceLimits(save_request.view)) {
    return respondError(400, "Invalid playlist database");
  }

  RecordChange change;
  change.state = std::move(save_request.compacted);
  change.rev = app.data.rev + 1;
  if (!saveChange(app, std::move(change))) {
    return respondError(500, "Could not protect and save database");
  }
  return respond(200, {{"rev", app.data.rev}});
}

HttpResponse handleGetStatus(App& app, const HttpRequest&) {
  return respond(200, {
                          {"alias", app.data.account.alias},
                          {"connected", isConnected(app.data.account)},
                          {"csrf", app.csrf},
                          {"last_error", app.lastError},
                          {"last_success", app.lastSuccess},
                          // The page checks a save's size against this before sending it.
                          {"max_state_bytes", kMaxStateBytes},
                          {"service", app.data.account.endpoint},
                          {"update_failure", app.updateFailure},
                      });
}

HttpResponse handlePostQuit(App& app, const HttpRequest&) {
  HttpResponse response = respond(200, {{"ok", true}});
  // The exit takes no lock: it ends the process whatever runs by then.
  response.afterSend = [&app] {
    std::thread([&app] {
      std::this_thread::sleep_for(kQuitDelay);
      app.endProcess();
    }).detach();
  };
  return response;
}

}  // namespace tw
