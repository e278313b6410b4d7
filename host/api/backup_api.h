#pragma once
// The backup routes: status and list, setting up (folder, passphrase), a
// backup now, restore from the list, and opening a file from another PC.
// Each runs under the app lock; the passphrase comes only in a POST body
// and is wiped once used.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "host/api/app.h"
#include "host/http/http_message.h"
#include "host/http/server_limits.h"
#include "platform/file_ops.h"

namespace tw {

class BackupKeeper;

// A backup file from elsewhere travels whole in the request: a first line
// of JSON with the passphrase, then the file's bytes.
inline constexpr std::size_t kMaxBackupSettingsBodyBytes = 16'384;
inline constexpr std::size_t kMaxBackupOpenBodyBytes = kMaxRequestBodyBytes;

// The folder backups go to unless the artist picks another.
inline constexpr std::string_view kDefaultBackupFolderName = "Trackwell Backups";

// The keeper of this application object, wired to its record and lock.
std::unique_ptr<BackupKeeper> makeBackupKeeper(App& app);

// Moves an unreadable state file aside, under a name no file has, never
// changing its bytes; the start then goes on with an empty record.
Result<std::filesystem::path> moveUnreadableStateAside(platform::FileOps& files, const std::filesystem::path& stateFile);

// The start's backup, when the last is older than a day; for the program
// that got the port.
void startBackups(App& app);

// A backup before the update is installed; quietly nothing when backups
// are not set up, and never in the update's way. The caller holds the lock.
void backupBeforeUpdate(App& app);

HttpResponse handleGetBackups(App& app, const HttpRequest& request);
HttpResponse handlePostBackupSettings(App& app, const HttpRequest& request);
HttpResponse handlePostBackupNow(App& app, const HttpRequest& request);
HttpResponse handlePostBackupRestore(App& app, const HttpRequest& request);
HttpResponse handlePostBackupOpen(App& app, const HttpRequest& request);

}  // namespace tw
