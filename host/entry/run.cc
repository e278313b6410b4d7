#include "host/entry/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/api/app.h"
#include "host/api/backup_api.h"
#include "host/api/instance_check.h"
#include "host/api/launch_access.h"
#include "host/api/router.h"
#include "host/api/storage_notice.h"
#include "host/api/update_api.h"
#include "host/entry/log.h"
#include "host/http/http_server.h"
#include "platform/platform.h"

namespace tw {
namespace {

constexpr auto kBrowserLaunchDelay = std::chrono::milliseconds(400);
// One more I/O thread beside the main one: a page load never waits behind
// another connection's work.
constexpr std::size_t kExtraServerThreads = 1;
// A second start that comes while the first is still writing its secret
// asks again for up to a second before it calls the port's holder a stranger.
constexpr int kInstanceCheckAttempts = 5;
constexpr auto kInstanceCheckPause = std::chrono::milliseconds(200);

// A page that sends the browser on to the launch address at once. The code
// goes into a file only this user can read rather than onto a command line
// that every account can list.
std::string forwardingPage(const std::string& address) {
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"referrer\" content=\"no-referrer\">"
         "<meta http-equiv=\"refresh\" content=\"0; url=" + address + "\">"
         "<title>Opening Trackwell</title></head>\n"
         "<body><p><a href=\"" + address + "\">Open Trackwell</a></p></body></html>\n";
}

Status writeForwarder(const std::filesystem::path& forwarder, const std::string& address) {
  platform::FileOps& files = platform::systemFileOps();
  TW_TRY(files.makeFolders(forwarder.parent_path()));
  return platform::replaceFileWhole(files, forwarder, forwardingPage(address));
}

// Where the browser is sent to redeem a launch code: the address itself, or
// where other users could read it from the browser's command line, a
// private local file that forwards there: in the data folder, or where that
// cannot be written, in the private run folder.
Result<std::string> browserAddress(const std::filesystem::path& stateFile, const std::string& code) {
  const std::string address = localOrigin() + std::string(kLaunchPathPrefix) + code;
  if (!platform::commandLinesReadableByOtherUsers()) return address;
  const std::filesystem::path forwarder = stateFile.parent_path() / "open-window.html";
  Status written = writeForwarder(forwarder, address);
  if (written) return platform::fileUrl(forwarder);
  auto spare = runFolderFile(stateFile, "open-window.html");
  if (!spare || !writeForwarder(*spare, address)) return written.error();
  return platform::fileUrl(*spare);
}

// The port is taken. When it is this user's Trackwell, it opens one more
// window of its own; any other program there must never be shown to the
// artist as Trackwell.
Status openWindowOfRunningInstance(const std::filesystem::path& stateFile) {
  Error last("no attempt");
  for (int attempt = 0; attempt < kInstanceCheckAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kInstanceCheckPause);
    // The data folder's secret first; a run that could not write there kept
    // it in the run folder, and a stale one may be left in either.
    const std::vector<std::string> secrets = readLaunchSecrets(stateFile, platform::systemFileOps());
    if (secrets.empty()) last = Error("no launch secret was written");
    for (const std::string& secret : secrets) {
      auto code = launchCodeFromRunningInstance(secret, kLocalPort);
      if (!code) {
        last = code.error();
        // Nobody to ask, then or later: the port was not taken by a program.
        if (last.code() == ErrorCode::nothingListening) return last;
        continue;
      }
      TW_TRY_ASSIGN(auto address, browserAddress(stateFile, *code));
      platform::launch(address);
      return {};
    }
  }
  return last;
}

// What the hand-off needs from the thread that serves: the server to stop,
// and what the update API handed over.
struct HandOverState {
  std::mutex mu;
  HttpServer* server = nullptr;
  bool requested = false;
  std::shared_ptr<platform::StartedProgram> updater;
  std::filesystem::path program;
};

// Waits without serving until the new version answers; then this process
// ends. When the updater died first, serves again in `serving` and returns
// true; when the port went to something else meanwhile, makes sure a
// Trackwell runs and returns false.
bool standByThenServe(App& app, const std::filesystem::path& program,
                      const std::shared_ptr<platform::StartedProgram>& updater, std::unique_ptr<HttpServer>& serving) {
  if (standByForNewVersion(app, program, updater, kLocalPort)) {
    app.endProcess();
    return false;
  }
  auto again = HttpServer::listen(kLocalAddress, kLocalPort, makeRequestHandlers(app));
  if (!again) {
    // A new version that was slow to answer has the port after all; or,
    // should another program hold it, the program file is started, whose
    // start says so.
    if (!laterRunAnswers(app, kLocalPort)) (void)platform::startDetached(program, {});
    app.endProcess();
    return false;
  }
  serving = std::move(*again);
  writeLogLine("Update error: " + std::string(kUpdaterStoppedMessage));
  {
    // The page learns why it still talks to this version, in the updater's
    // own words when it left some.
    std::lock_guard lock(app.mu);
    const std::string kept = takeUpdateFailure(app.path);
    app.updateFailure = kept.empty() ? std::string(kUpdaterStoppedMessage) : kept;
  }
  // A new version that started and died may have left its own secret.
  if (Status kept = keepLaunchSecret(app.path, app.access.secret(), *app.files); !kept) {
    std::lock_guard lock(app.mu);
    app.storageProblem = storageProblemText(kept.error());
  }
  return true;
}

}  // namespace

std::string localOrigin() { return std::string("http://") + kLocalAddress + ":" + std::to_string(kLocalPort); }

std::string_view portTakenMessage() {
  return "Port 18765 is used by another program. Close it and start Trackwell again.";
}

Status run() {
  platform::keepLargeBuffersForReuse();
  restoreInterruptedUpdateBeside();
  TW_TRY_ASSIGN(auto app, newApp());
  if (app->recovery) {
    writeLogLine("Saved data could not be opened and was moved to " + app->recovery->movedTo + ": " +
                 app->recovery->reason);
  }
  app->endProcess = [] {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  };

  auto server = HttpServer::listen(kLocalAddress, kLocalPort, makeRequestHandlers(*app));
  if (!server) {
    Status handed = openWindowOfRunningInstance(app->path);
    if (handed) return {};
    // Nothing answers on the port: binding failed for another reason.
    if (handed.error().code() == ErrorCode::nothingListening) {
      return Error::wrap("Trackwell cannot start", server.error());
    }
    return Error::withCause(std::string(portTakenMessage()), ErrorCode::portUnavailable,
                            Error::wrap(server.error().message(), handed.error()));
  }
  app->port = std::to_string(kLocalPort);
  // Only the program that got the port backs up.
  startBackups(*app);
  // Read by the program that got the port, so a second start never takes
  // the reason away from the page that is to show it.
  app->updateFailure = takeUpdateFailure(app->path);

  // Written only once the port is ours, so a second start never replaces
  // the secret of the instance it is about to ask. A data folder that takes
  // no writes (a full or read-only disk) does not stop the start: the
  // artist can still open the workspace, export it, and is told that saving
  // is off until it takes them again.
  if (Status kept = keepLaunchSecret(app->path, app->access.secret(), *app->files); !kept) {
    writeLogLine("Saving is off: " + kept.error().message());
    app->storageProblem = storageProblemText(kept.error());
  }
  auto opened = browserAddress(app->path, app->access.issueLaunchCode());
  if (!opened) writeLogLine("The window cannot be let in: " + opened.error().message());
  // Without a private place for the code, the window opens on the page,
  // which tells the artist why it cannot get in.
  const std::string address = opened ? *opened : localOrigin() + "/";

  std::printf("Trackwell secure desktop is running at %s\n", localOrigin().c_str());
  std::fflush(stdout);

  // The listener is already bound, so the browser's first request is
  // accepted even if serving has barely begun.
  std::thread([address] {
    std::this_thread::sleep_for(kBrowserLaunchDelay);
    platform::launch(address);
  }).detach();

  // The application object lives as long as the process.
  App* keep = app.release();
  std::unique_ptr<HttpServer> serving = std::move(*server);
  auto handing = std::make_shared<HandOverState>();
  keep->handOver = [handing](std::shared_ptr<platform::StartedProgram> updater) {
    std::lock_guard lock(handing->mu);
    if (handing->server == nullptr) return;
    // Named now: once the updater has moved the file aside, the system
    // reports this process's file under its new name.
    auto program = platform::executablePath();
    if (!program) return;
    handing->program = *program;
    handing->updater = std::move(updater);
    handing->requested = true;
    handing->server->stop();
  };
  for (;;) {
    {
      std::lock_guard lock(handing->mu);
      handing->server = serving.get();
    }
    TW_TRY(serving->serve(kExtraServerThreads));
    std::shared_ptr<platform::StartedProgram> updater;
    std::filesystem::path program;
    {
      std::lock_guard lock(handing->mu);
      handing->server = nullptr;
      if (!handing->requested) return {};
      handing->requested = false;
      updater = std::move(handing->updater);
      program = handing->program;
    }
    // Every connection closed and the port given up: the new version can
    // take it, and no window saves here behind its back.
    serving.reset();
    if (!standByThenServe(*keep, program, updater, serving)) return {};
  }
}

}  // namespace tw
