#include "host/api/backup_api.h"

#include <sodium.h>

#include <unordered_set>
#include <variant>

#include "common/path_text.h"
#include "host/api/decode.h"
#include "host/api/inbox_api.h"
#include "host/api/respond.h"
#include "host/api/state_api.h"
#include "host/backup/backup_file.h"
#include "host/backup/backup_keeper.h"
#include "host/backup/backup_folder.h"
#include "host/store/app_state.h"
#include "host/text/rfc3339_time.h"
#include "platform/platform.h"
#include "wire/json_fields.h"

namespace tw {
namespace {

constexpr std::string_view kNotSetUpMessage = "Backups are not set up.";
constexpr std::string_view kSaveFailedMessage = "Could not protect and save database";
constexpr std::string_view kOtherPassphraseMessage =
    "This backup was made with another passphrase. Enter the passphrase it was made with.";
constexpr std::string_view kNotAWorkspaceMessage = "This backup does not hold a workspace Trackwell can use.";
// A passphrase that was given but opens nothing, told apart from a file
// that is damaged (400).
constexpr unsigned kWrongPassphraseStatus = 422;

// Text that held a passphrase: wiped when it goes.
struct Secret {
  std::string text;
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
  }
};

// The request's own copy of the passphrase goes too. The body belongs to
// this request alone, which is done with it once its handler reads it.
void wipeBody(const HttpRequest& request) {
  auto& body = const_cast<std::string&>(request.body);
  if (!body.empty()) sodium_memzero(body.data(), body.size());
}

BackupKey keyOf(const BackupSettings& settings) {
  BackupKey key;
  key.key = settings.key;
  key.salt = settings.salt;
  key.opsLimit = settings.opsLimit;
  key.memLimitBytes = settings.memLimitBytes;
  return key;
}

BackupSettings settingsOf(const std::filesystem::path& folder, const BackupKey& key) {
  return {utf8Text(folder), key.key, key.salt, key.opsLimit, key.memLimitBytes};
}

std::optional<BackupPlace> placeOf(const App& app) {
  if (!app.data.backup) return std::nullopt;
  return BackupPlace{pathFromUtf8(app.data.backup->folder), keyOf(*app.data.backup), app.files};
}

// Nothing when backups are not set up, or no workspace was ever stored.
std::optional<BackupJob> jobOf(const App& app) {
  auto place = placeOf(app);
  if (!place || app.data.state == "null") return std::nullopt;
  return BackupJob{std::move(*place), app.data.state, app.data.acked, app.data.rev};
}

Result<std::filesystem::path> defaultBackupFolder() {
  TW_TRY_ASSIGN(auto documents, platform::documentsFolder());
  return documents / pathFromUtf8(kDefaultBackupFolderName);
}

std::string timeText(BackupTime time) {
  return rfc3339Utc(std::chrono::time_point_cast<std::chrono::system_clock::duration>(time));
}

nlohmann::json summaryJson(const BackupSummary& summary) {
  return {{"entries", summary.entries}, {"playlists", summary.playlists}, {"songs", summary.songs}};
}

nlohmann::json writtenJson(const WrittenBackup& written) {
  nlohmann::json entry = summaryJson(written.summary);
  entry["created"] = timeText(written.file.made);
  entry["name"] = written.file.name;
  entry["size_bytes"] = written.file.sizeBytes;
  entry["opens"] = "yes";
  return entry;
}

// The status the page shows, and the list to restore from.
nlohmann::json backupsJson(App& app) {
  const BackupKeeperStatus kept = app.backups->status();
  const auto defaultFolder = defaultBackupFolder();
  std::filesystem::path folder;
  if (app.data.backup) {
    folder = pathFromUtf8(app.data.backup->folder);
  } else if (defaultFolder) {
    // Not set up (a new PC, a recovery): what the usual folder holds can
    // still be opened with its passphrase.
    folder = *defaultFolder;
  }
  const std::optional<BackupKey> key = app.data.backup ? std::optional(keyOf(*app.data.backup)) : std::nullopt;

  std::string error = kept.error;
  nlohmann::json list = nlohmann::json::array();
  std::optional<BackupTime> last = kept.lastBackup;
  if (!folder.empty()) {
    auto listed = listBackups(*app.files, folder);
    if (!listed) {
      if (app.data.backup && error.empty()) error = listed.error().message();
    } else if (!*listed) {
      if (app.data.backup) {
        error = "The backup folder " + utf8Text(folder) + " cannot be found. Backups resume once it is back.";
      }
    } else {
      // The page asks while the artist looks: a folder back after a
      // failure is tried at once.
      if (app.data.backup && !kept.error.empty()) {
        app.backups->retryNow();
        error = app.backups->status().error;
      }
      if (!(*listed)->empty()) last = (*listed)->front().made;
      for (const auto& file : **listed) {
        nlohmann::json entry = {{"created", timeText(file.made)},
                                {"entries", nullptr},
                                {"name", file.name},
                                {"playlists", nullptr},
                                {"size_bytes", file.sizeBytes},
                                {"songs", nullptr}};
        // "yes": opens with the kept key; "passphrase": made with another
        // passphrase (or none is kept); "damaged": cannot be opened at all.
        std::string opens = "passphrase";
        std::string start;
        auto read = app.files->readStart(folder / pathFromUtf8(file.name), kBackupSummaryReadBytes, start);
        if (read && *read == platform::ReadOutcome::found) {
          if (key) {
            auto summary = openBackupSummary(start, *key);
            if (summary) {
              opens = "yes";
              entry.update(summaryJson(*summary));
            } else if (summary.error().code() == ErrorCode::damagedBackup) {
              opens = "damaged";
            }
          } else if (!readBackupHeader(start)) {
            opens = "damaged";
          }
        }
        entry["opens"] = opens;
        list.push_back(std::move(entry));
      }
    }
  }
  const std::size_t count = app.data.backup ? list.size() : 0;
  nlohmann::json recovery = nullptr;
  if (app.recovery) recovery = {{"moved_to", app.recovery->movedTo}, {"reason", app.recovery->reason}};
  return {
      {"backups", std::move(list)},
      {"count", count},
      {"default_folder", defaultFolder ? utf8Text(*defaultFolder) : std::string()},
      {"error", error},
      {"folder", app.data.backup ? app.data.backup->folder : std::string()},
      {"last_backup", last && app.data.backup ? timeText(*last) : std::string()},
      {"recovery", recovery},
      {"set_up", app.data.backup.has_value()},
      {"writing", kept.writing},
  };
}

Status readTextField(wire::JsonCursor& cursor, std::optional<std::string>& target) {
  std::string text;
  TW_TRY(readTextOrNull(cursor, text));
  target = std::move(text);
  return {};
}

struct BackupRequest {
  std::optional<std::string> folder;
  std::optional<std::string> name;
  Secret passphrase;
  bool hasPassphrase = false;
};

Status readBackupRequest(wire::JsonCursor& cursor, BackupRequest& request) {
  TW_TRY(requireObjectOrNull(cursor));
  return readObjectFields(cursor, {
                                      {"folder", [&](wire::JsonCursor& c) { return readTextField(c, request.folder); }},
                                      {"name", [&](wire::JsonCursor& c) { return readTextField(c, request.name); }},
                                      {"passphrase",
                                       [&](wire::JsonCursor& c) {
                                         request.hasPassphrase = true;
                                         return readTextOrNull(c, request.passphrase.text);
                                       }},
                                  });
}

std::optional<std::string_view> passphraseProblem(std::string_view passphrase) {
  if (passphrase.size() < kMinPassphraseBytes) return "Choose a passphrase of at least 8 characters.";
  if (passphrase.size() > kMaxPassphraseBytes) return "That passphrase is too long.";
  return std::nullopt;
}

// A folder the artist named: a full path, so it never depends on where the
// program was started from.
Result<std::filesystem::path> chosenFolder(const std::string& text) {
  std::filesystem::path folder = pathFromUtf8(text);
  if (text.empty() || !folder.is_absolute()) return Error("Choose a full folder path for backups.");
  return folder.lexically_normal();
}

// The folder a request names, else the one backups are set up with, else
// the usual one in Documents; or the answer that says why there is none.
std::variant<std::filesystem::path, HttpResponse> folderOfRequest(const App& app,
                                                                 const std::optional<std::string>& named) {
  if (named) {
    auto chosen = chosenFolder(*named);
    if (!chosen) return respondError(400, chosen.error().message());
    return *chosen;
  }
  if (app.data.backup) return pathFromUtf8(app.data.backup->folder);
  auto usual = defaultBackupFolder();
  if (!usual) return respondError(500, "The Documents folder cannot be found: " + usual.error().message());
  return *usual;
}

std::vector<std::string> unitedAcknowledgements(const std::optional<std::vector<std::string>>& restored,
                                                const std::optional<std::vector<std::string>>& current) {
  // Events handled on either side stay handled; the newest are kept.
  std::unordered_set<std::string_view> seen;
  std::vector<std::string> united;
  for (const auto* list : {&restored, &current}) {
    if (!*list) continue;
    for (const auto& id : **list) {
      if (seen.insert(id).second) united.push_back(id);
    }
  }
  if (united.size() > kMaxAckedIds) {
    united.erase(united.begin(), united.begin() + static_cast<std::ptrdiff_t>(united.size() - kMaxAckedIds));
  }
  return united;
}

HttpResponse openFailure(const Error& error) {
  if (error.code() == ErrorCode::wrongPassphrase) return respondError(kWrongPassphraseStatus, error.message());
  if (error.code() == ErrorCode::damagedBackup) return respondError(400, error.message());
  return respondError(500, error.message());
}

// Puts an opened backup in place of the workspace: the current one is
// backed up first, and the restored one is stored under a new revision,
// so another window meets the usual conflict. `adopt` sets backups up with
// the key that opened it when none are.
HttpResponse restoreOpened(App& app, OpenedBackup opened, std::optional<BackupSettings> adopt) {
  const BackupContent& content = opened.content;
  auto view = parseAppState(content.state);
  if (content.state.size() > kMaxStateBytes || !view || !view->songs || !view->playlists || !view->entries ||
      view->songs->size() > kMaxSongs || view->playlists->size() > kMaxPlaylists ||
      view->entries->size() > kMaxEntries) {
    return respondError(400, kNotAWorkspaceMessage);
  }
  if (app.data.backup) adopt.reset();

  std::string undo;
  std::optional<BackupPlace> place = adopt ? std::optional(BackupPlace{pathFromUtf8(adopt->folder), keyOf(*adopt), app.files})
                                           : placeOf(app);
  // Nothing stored yet (a fresh start, a recovery): nothing to keep. A
  // workspace that is there is never replaced without a backup of it.
  if (!place && app.data.state != "null") {
    return respondError(409, "Set up backups first, so the current workspace is kept before it is replaced.");
  }
  if (place && app.data.state != "null") {
    BackupJob job{std::move(*place), app.data.state, app.data.acked, app.data.rev};
    auto written = app.backups->backupNow(job);
    if (!written) {
      return respondError(500, "The current workspace could not be backed up first, so nothing was restored: " +
                                   written.error().message());
    }
    undo = written->file.name;
  }

  RecordChange change;
  change.state = content.state;
  change.rev = app.data.rev + 1;
  change.acked = unitedAcknowledgements(content.acked, app.data.acked);
  if (adopt) change.backup = std::optional<BackupSettings>(*adopt);
  if (!saveChange(app, std::move(change))) return respondError(500, kSaveFailedMessage);
  if (adopt) app.backups->settingsChanged();
  nlohmann::json restored = summaryJson(opened.summary);
  restored["created"] = opened.summary.created;
  return respond(200, {{"restored", restored}, {"rev", app.data.rev}, {"undo", undo}});
}

}  // namespace

std::unique_ptr<BackupKeeper> makeBackupKeeper(App& app) {
  return std::make_unique<BackupKeeper>(
      [&app]() -> std::optional<BackupPlace> {
        std::lock_guard lock(app.mu);
        return placeOf(app);
      },
      [&app]() -> std::optional<BackupJob> {
        // The one copy a backup costs the record, taken once it is due.
        std::lock_guard lock(app.mu);
        return jobOf(app);
      });
}

Result<std::filesystem::path> moveUnreadableStateAside(platform::FileOps& files, const std::filesystem::path& stateFile) {
  const std::string stamp = backupFileName(backupClockNow()).substr(10, 23);
  for (int attempt = 1; attempt < 100; ++attempt) {
    std::string name = "secure-state.unreadable-" + stamp;
    if (attempt > 1) name += "-" + std::to_string(attempt);
    name += ".bin";
    const std::filesystem::path aside = stateFile.parent_path() / name;
    std::string ignored;
    TW_TRY_ASSIGN(auto outcome, files.readStart(aside, 0, ignored));
    if (outcome != platform::ReadOutcome::missing) continue;
    // A rename moves the file whole and leaves its bytes as they are.
    TW_TRY(files.rename(stateFile, aside));
    return aside;
  }
  return Error("no free name to move the unreadable saved data aside");
}

void startBackups(App& app) { app.backups->programStarted(); }

void backupBeforeUpdate(App& app) {
  // The install runs without the lock, beside saves: the job is a copy
  // taken under it.
  if (auto job = readLocked(app, [&] { return jobOf(app); })) (void)app.backups->backupNow(*job);
}

HttpResponse handleGetBackups(App& app, const HttpRequest&) { return respond(200, backupsJson(app)); }

HttpResponse handlePostBackupSettings(App& app, const HttpRequest& request) {
  BackupRequest body;
  Status decoded = decode(request, [&](wire::JsonCursor& cursor) { return readBackupRequest(cursor, body); });
  wipeBody(request);
  if (!decoded) return respondError(400, "Invalid backup settings");
  if (!app.data.backup && !body.hasPassphrase) return respondError(400, "Choose a passphrase to set up backups.");
  if (body.hasPassphrase) {
    if (auto problem = passphraseProblem(body.passphrase.text)) return respondError(400, *problem);
  }

  auto folderOrRefusal = folderOfRequest(app, body.folder);
  if (auto* refusal = std::get_if<HttpResponse>(&folderOrRefusal)) return std::move(*refusal);
  const std::filesystem::path folder = std::get<std::filesystem::path>(std::move(folderOrRefusal));
  // Made once, when chosen; later a missing folder is reported, never made
  // again where an unplugged drive used to be.
  if (Status made = app.files->makeFolders(folder); !made) {
    return respondError(400, "The backup folder " + utf8Text(folder) + " cannot be made: " + made.error().message());
  }

  BackupKey key;
  if (body.hasPassphrase) {
    auto derived = newBackupKey(body.passphrase.text);
    if (!derived) return respondError(500, derived.error().message());
    key = std::move(*derived);
  } else {
    key = keyOf(*app.data.backup);
  }
  RecordChange change;
  change.backup = std::optional<BackupSettings>(settingsOf(folder, key));
  if (!saveChange(app, std::move(change))) return respondError(500, kSaveFailedMessage);
  app.backups->settingsChanged();
  return respond(200, backupsJson(app));
}

HttpResponse handlePostBackupNow(App& app, const HttpRequest&) {
  if (!app.data.backup) return respondError(409, kNotSetUpMessage);
  auto job = jobOf(app);
  if (!job) return respondError(409, "There is no workspace to back up yet.");
  auto written = app.backups->backupNow(*job);
  if (!written) return respondError(500, written.error().message());
  return respond(200, {{"backup", writtenJson(*written)}});
}

HttpResponse handlePostBackupRestore(App& app, const HttpRequest& request) {
  BackupRequest body;
  Status decoded = decode(request, [&](wire::JsonCursor& cursor) { return readBackupRequest(cursor, body); });
  wipeBody(request);
  if (!decoded || !body.name) return respondError(400, "Invalid restore request");
  // Only a backup's own name: nothing else in or beyond the folder is read.
  if (!backupTimeOfName(*body.name)) return respondError(400, "Choose a backup from the list.");

  auto folderOrRefusal = folderOfRequest(app, body.folder);
  if (auto* refusal = std::get_if<HttpResponse>(&folderOrRefusal)) return std::move(*refusal);
  const std::filesystem::path folder = std::get<std::filesystem::path>(std::move(folderOrRefusal));

  std::string bytes;
  auto read = app.files->readWhole(folder / pathFromUtf8(*body.name), bytes);
  if (!read) return respondError(500, read.error().message());
  if (*read == platform::ReadOutcome::missing) return respondError(404, "That backup is no longer in its folder.");

  if (body.hasPassphrase) {
    auto opened = openBackupWithPassphrase(bytes, body.passphrase.text);
    if (!opened) return openFailure(opened.error());
    return restoreOpened(app, std::move(opened->first), settingsOf(folder, opened->second));
  }
  if (!app.data.backup) return respondError(kWrongPassphraseStatus, "Enter the passphrase this backup was made with.");
  auto opened = openBackup(bytes, keyOf(*app.data.backup));
  if (!opened) {
    if (opened.error().code() == ErrorCode::wrongPassphrase) {
      return respondError(kWrongPassphraseStatus, kOtherPassphraseMessage);
    }
    return openFailure(opened.error());
  }
  return restoreOpened(app, std::move(*opened), std::nullopt);
}

HttpResponse handlePostBackupOpen(App& app, const HttpRequest& request) {
  const std::string_view body = request.body;
  const std::size_t lineEnd = body.find('\n');
  if (request.bodyTooLarge || lineEnd == std::string_view::npos || lineEnd > kMaxBackupSettingsBodyBytes) {
    wipeBody(request);
    return respondError(400, "Invalid backup file request");
  }
  BackupRequest line;
  wire::JsonCursor cursor(body.substr(0, lineEnd));
  Status decoded = readBackupRequest(cursor, line);
  if (decoded) decoded = cursor.expectEnd();
  if (!decoded || !line.hasPassphrase) {
    wipeBody(request);
    return respondError(400, "Invalid backup file request");
  }
  auto opened = openBackupWithPassphrase(body.substr(lineEnd + 1), line.passphrase.text);
  wipeBody(request);
  if (!opened) return openFailure(opened.error());

  // Set up with this passphrase in the usual folder, when backups are not
  // set up yet and that folder can be made.
  std::optional<BackupSettings> adopt;
  if (!app.data.backup) {
    auto usual = defaultBackupFolder();
    if (usual && app.files->makeFolders(*usual)) adopt = settingsOf(*usual, opened->second);
  }
  return restoreOpened(app, std::move(opened->first), std::move(adopt));
}

}  // namespace tw
