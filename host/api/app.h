#pragma once
// The one application object: the loaded record and everything the API
// handlers share. Made once by newApp, then shared by reference.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "host/api/applied_saves.h"
#include "host/api/launch_access.h"
#include "host/store/persistent_record.h"
#include "host/store/state_store.h"
#include "platform/file_ops.h"
#include "platform/https_transport.h"
#include "platform/platform.h"

namespace boost::asio {
class thread_pool;
}

namespace tw {

class BackupKeeper;

// Where a state file that could not be opened at start was moved, and why.
struct RecoveryStart {
  std::string reason;
  std::string movedTo;  // UTF-8 path
};

struct App {
  App();
  ~App();

  // The app lock: every API request holds it from the end of the gateway's
  // checks until its response is complete, except while it waits for the
  // online service. Whatever a request read before such a wait may have
  // changed by the time it takes the lock again.
  std::mutex mu;
  PersistentRecord data;
  // This run's last state saves, for recognising one sent again.
  AppliedSaves appliedSaves;
  std::filesystem::path path;  // the secure state file
  std::string csrf;            // fixed before serving starts
  // This run's launch secret, codes and session: who may use the API.
  LaunchAccess access;
  std::string port;            // fixed before serving starts
  std::unique_ptr<platform::HttpsTransport> client;
  std::string lastError;
  std::string lastSuccess;
  // Why the last update could not finish, as the updater left it for this
  // start; empty when it did.
  std::string updateFailure;
  // Why the data folder refused writes at start (saving is off), until a
  // write there succeeds again; empty when it takes them.
  std::string storageProblem;
  // The file system that saves go through.
  platform::FileOps* files = &platform::systemFileOps();
  // Ends the process once a quit reply was sent.
  std::function<void()> endProcess;
  // Once the updater confirmed: stops serving and stands by until the new
  // version answers (or serves again). Without it the process just ends.
  std::function<void(std::shared_ptr<platform::StartedProgram> updater)> handOver;
  // Set when this start found the state file unreadable and moved it aside.
  std::optional<RecoveryStart> recovery;
  // Writes backups beside the requests; after the record, so its thread
  // ends before anything it reads goes.
  std::unique_ptr<BackupKeeper> backups;
  // One thread kept for work a request runs beside its own. A thread started
  // for each request would often land on the busy core and wait there for
  // milliseconds, longer than the work it was meant to take over. Last, so
  // its thread ends before anything it may read goes.
  std::unique_ptr<boost::asio::thread_pool> helper;
  // The thread that writes a large save's file while its body arrives, and
  // whether one is under way: one at a time, the others go the ordinary
  // way. Read without the lock, by the connections.
  std::atomic<bool> arrivingSaveUnderWay{false};
  std::unique_ptr<boost::asio::thread_pool> arrivingSaves;
};

// n bytes from the system's secure random source as 2n lowercase hex digits.
// A failing random source ends the process: nothing may be served without it.
std::string secureRandom(std::size_t n);

// What `read` gives, read under the app lock.
template <class Read>
auto readLocked(App& app, Read&& read) {
  std::lock_guard lock(app.mu);
  return read();
}

// Applies one change to the record and saves it; a failed save leaves the
// record as it was. The caller holds the app lock.
Status saveChange(App& app, RecordChange change);

// Finds the state file, makes the CSRF token and the outgoing client, and
// loads the saved record (an empty one when there is no file yet).
Result<std::unique_ptr<App>> newApp();

}  // namespace tw
