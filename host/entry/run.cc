#include "host/entry/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/api/app.h"
#include "host/api/backup_api.h"
#include "host/api/instance_check.h"
#include "host/api/launch_access.h"
#include "host/api/router.h"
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

// Where the browser is sent to redeem a launch code: the address itself, or
// where other users could read it from the browser's command line, a
// private local file that forwards there.
Result<std::string> browserAddress(const std::filesystem::path& stateFile, const std::string& code) {
  const std::string address = localOrigin() + std::string(kLaunchPathPrefix) + code;
  if (!platform::commandLinesReadableByOtherUsers()) return address;
  const std::filesystem::path forwarder = stateFile.parent_path() / "open-window.html";
  platform::FileOps& files = platform::systemFileOps();
  TW_TRY(files.makeFolders(forwarder.parent_path()));
  TW_TRY(platform::replaceFileWhole(files, forwarder, forwardingPage(address)));
  return platform::fileUrl(forwarder);
}

// The port is taken. When it is this user's Trackwell, it opens one more
// window of its own; any other program there must never be shown to the
// artist as Trackwell.
Status openWindowOfRunningInstance(const std::filesystem::path& stateFile) {
  Error last("no attempt");
  for (int attempt = 0; attempt < kInstanceCheckAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kInstanceCheckPause);
    auto secret = readLaunchSecret(launchSecretFile(stateFile), platform::systemFileOps());
    if (!secret) {
      last = secret.error();
      continue;
    }
    auto code = launchCodeFromRunningInstance(*secret, kLocalPort);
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
  return last;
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
  // the secret of the instance it is about to ask.
  TW_TRY(writeLaunchSecret(launchSecretFile(app->path), app->access.secret(), *app->files));
  TW_TRY_ASSIGN(auto address, browserAddress(app->path, app->access.issueLaunchCode()));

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
  (void)keep;
  return (*server)->serve(kExtraServerThreads);
}

}  // namespace tw
