#include "host/entry/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/api/app.h"
#include "host/http/http_server.h"
#include "host/api/router.h"
#include "platform/platform.h"

namespace tw {
namespace {

constexpr auto kBrowserLaunchDelay = std::chrono::milliseconds(400);
// One more I/O thread beside the main one: a page load never waits behind
// another connection's work.
constexpr std::size_t kExtraServerThreads = 1;

}  // namespace

std::string localOrigin() { return std::string("http://") + kLocalAddress + ":" + std::to_string(kLocalPort); }

Status run() {
  platform::keepLargeBuffersForReuse();
  TW_TRY_ASSIGN(auto app, newApp());
  app->endProcess = [] {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  };

  auto server = HttpServer::listen(kLocalAddress, kLocalPort, makeRequestHandlers(*app));
  if (!server) {
    return Error::withCause(
        "Trackwell cannot start: another instance may be running (" + server.error().message() + ")",
        ErrorCode::portUnavailable, server.error());
  }
  app->port = std::to_string(kLocalPort);

  std::printf("Trackwell secure desktop is running at %s\n", localOrigin().c_str());
  std::fflush(stdout);

  // The listener is already bound, so the browser's first request is
  // accepted even if serving has barely begun.
  std::thread([] {
    std::this_thread::sleep_for(kBrowserLaunchDelay);
    platform::launch(localOrigin() + "/");
  }).detach();

  // The application object lives as long as the process.
  App* keep = app.release();
  (void)keep;
  return (*server)->serve(kExtraServerThreads);
}

}  // namespace tw
