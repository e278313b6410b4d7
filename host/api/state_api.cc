#include "host/api/state_api.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "host/store/app_state.h"
#include "host/api/decode.h"
#include "wire/json_fields.h"
#include "wire/json_wire.h"
#include "host/api/respond.h"
#include "host/api/storage_notice.h"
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

// Where the workspace lies in a save as the page sends it,
// {"state":…,"rev":N}, or with the revision first; found without reading
// the workspace, and only a guess until the full check confirms it.
struct SaveAsSent {
  std::string_view state;
  std::int64_t rev = 0;
};

bool readRevision(std::string_view digits, std::int64_t& rev) {
  const char* end = digits.data() + digits.size();
  auto [stop, failure] = std::from_chars(digits.data(), end, rev);
  return failure == std::errc() && stop == end;
}

std::optional<SaveAsSent> saveAsSent(std::string_view body) {
  constexpr std::string_view kStateFirst = "{\"state\":";
  constexpr std::string_view kRevAfter = ",\"rev\":";
  constexpr std::string_view kRevFirst = "{\"rev\":";
  constexpr std::string_view kStateAfter = ",\"state\":";
  SaveAsSent sent;
  if (body.size() < 2 || body.back() != '}') return std::nullopt;
  body.remove_suffix(1);
  if (body.starts_with(kStateFirst)) {
    const std::size_t revAt = body.rfind(kRevAfter);
    if (revAt == std::string_view::npos || revAt < kStateFirst.size()) return std::nullopt;
    if (!readRevision(body.substr(revAt + kRevAfter.size()), sent.rev)) return std::nullopt;
    sent.state = body.substr(kStateFirst.size(), revAt - kStateFirst.size());
  } else if (body.starts_with(kRevFirst)) {
    const std::size_t stateAt = body.find(kStateAfter);
    if (stateAt == std::string_view::npos) return std::nullopt;
    const std::string_view revision = body.substr(kRevFirst.size(), stateAt - kRevFirst.size());
    if (!readRevision(revision, sent.rev)) return std::nullopt;
    sent.state = body.substr(stateAt + kStateAfter.size());
  } else {
    return std::nullopt;
  }
  if (sent.state.empty()) return std::nullopt;
  return sent;
}

// 41943040 as "41,943,040".
std::string groupedDigits(std::size_t number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

HttpResponse tooLargeToStore(std::size_t storedBytes) {
  return respondError(413, "The workspace takes " + groupedDigits(storedBytes) +
                               " bytes as Trackwell stores it, more than the " + groupedDigits(kMaxStateBytes) +
                               " bytes it can save; nothing was saved.");
}

bool fitsWorkspaceLimits(const AppState& view) {
  return view.songs && view.playlists && view.entries &&
         view.songs->size() <= kMaxSongs && view.playlists->size() <= kMaxPlaylists &&
         view.entries->size() <= kMaxEntries;
}

class ArrivingStateSave final : public BodyWatcher {
 public:
  explicit ArrivingStateSave(App& app) : slot_{app.arrivingSaveUnderWay}, file(*app.files, app.path) {}
  void arrived(std::string_view body) override { file.arrived(body); }

 private:
  // Frees the one place once the file, declared after it, has gone.
  struct Slot {
    std::atomic<bool>& underWay;
    ~Slot() { underWay.store(false); }
  } slot_;

 public:
  ArrivingRecordFile file;
};

}  // namespace

std::shared_ptr<BodyWatcher> watchStateSave(App& app, const HttpRequest& request) {
  if (request.method != "POST" || request.path != "/api/state" || !request.declaredBodyBytes ||
      *request.declaredBodyBytes < kArrivingSaveMinBytes) {
    return nullptr;
  }
  bool free = false;
  if (!app.arrivingSaveUnderWay.compare_exchange_strong(free, true)) return nullptr;
  auto save = std::make_shared<ArrivingStateSave>(app);
  boost::asio::post(*app.arrivingSaves, save->file.writing());
  return save;
}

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
  // A save sent again after its answer was lost: it stands, under the
  // revision it made then, whatever was saved since.
  const std::string_view saveId = request.header(kSaveIdHeader);
  if (!saveId.empty()) {
    if (!isSaveId(saveId)) return respondError(400, "Invalid state");
    if (auto rev = app.appliedSaves.revisionOf(saveId)) return respond(200, {{"rev", *rev}});
  }

  // The check reads the whole workspace, which takes about as long as
  // sealing and flushing it. A save the page sends is nearly always taken,
  // so its file is written while the helper thread checks it, and put in
  // place only if the check passes and read the workspace from exactly the
  // bytes written. Those are the text as sent: a load compacts it into the
  // same stored form that memory holds.
  StateSaveRequest save_request;
  const auto check = [&] {
    return decode(request, [&](wire::JsonCursor& cursor) { return readStateSaveRequest(cursor, save_request); });
  };
  const std::optional<SaveAsSent> sent = saveAsSent(request.body);
  std::optional<Result<platform::ReplacementFile>> writtenAhead;
  Status decoded;
  if (sent && sent->rev == app.data.rev && sent->state.size() <= kMaxStateBytes) {
    // The sealing starts at once on this thread, which is already running;
    // the check as soon as the helper wakes.
    std::packaged_task<Status()> checking(check);
    std::future<Status> checked = checking.get_future();
    boost::asio::post(*app.helper, std::move(checking));
    try {
      // Most of it was written while the body arrived, unless something
      // else was.
      auto* arriving = dynamic_cast<ArrivingStateSave*>(request.bodyWatcher.get());
      if (arriving) {
        auto finished = arriving->file.finish(app.data, sent->state, app.data.rev + 1);
        if (finished) writtenAhead.emplace(std::move(finished));
      }
      if (!writtenAhead) {
        writtenAhead.emplace(writeRecordAhead(app.data, sent->state, app.data.rev + 1, app.path, *app.files));
      }
    } catch (...) {
      // The check still reads this request.
      checked.wait();
      throw;
    }
    decoded = checked.get();
  } else {
    // Not a save this file can be.
    if (auto* arriving = dynamic_cast<ArrivingStateSave*>(request.bodyWatcher.get())) arriving->file.giveUp();
    decoded = check();
  }
  if (!decoded) return respondError(400, "Invalid state");

  if (save_request.rev != app.data.rev) {
    return respondError(409, "Another tab updated your data. Reload to continue.");
  }

  if (save_request.state.empty()) return respondError(400, "Invalid state size or JSON");
  // Measured as stored, where "<", ">" and "&" take six bytes each, and so
  // does a broken UTF-8 byte: that is what every later save writes from
  // memory.
  if (save_request.compacted.size() > kMaxStateBytes) return tooLargeToStore(save_request.compacted.size());
  if (!save_request.viewRead || !fitsWorkspaceLimits(save_request.view)) {
    return respondError(400, "Invalid playlist database");
  }

  const bool storedAsWritten = writtenAhead && save_request.state.data() == sent->state.data() &&
                               save_request.state.size() == sent->state.size();
  RecordChange change;
  change.state = std::move(save_request.compacted);
  change.rev = app.data.rev + 1;
  if (storedAsWritten) {
    std::unique_ptr<platform::HeldFile> replaced;
    if (!*writtenAhead || !commitWrittenChange(app.data, std::move(change), **writtenAhead, &replaced)) {
      return respondError(500, "Could not protect and save database");
    }
    // The previous file's storage is freed on the helper while the answer
    // goes out: at this size that takes milliseconds the page need not wait.
    if (replaced) boost::asio::post(*app.helper, [held = std::move(replaced)]() mutable { held.reset(); });
    if (!saveId.empty()) app.appliedSaves.remember(saveId, app.data.rev);
    return respond(200, {{"rev", app.data.rev}});
  }
  // The file written ahead holds other bytes: it goes before the save
  // writes its own under the same temporary name.
  writtenAhead.reset();
  if (!saveChange(app, std::move(change))) {
    return respondError(500, "Could not protect and save database");
  }
  if (!saveId.empty()) app.appliedSaves.remember(saveId, app.data.rev);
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
                          {"storage_problem", storageProblemNow(app)},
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
