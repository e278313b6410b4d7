// Process entry: the finish-update mode, or start, report a failed start,
// end with status 0.

#include <string>
#include <vector>

#include "host/api/update_api.h"
#include "host/entry/log.h"
#include "host/entry/run.h"
#include "platform/platform.h"

namespace {

// The staged updater's run: it never opens the server, the state file or
// the workspace, so an update cannot touch the artist's data.
int finishUpdateMode(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  tw::Status finished = tw::runFinishUpdate(arguments);
  if (finished.ok()) return 0;
  const std::string& text = finished.error().message();
  tw::writeLogLine("Update error: " + text);
  tw::platform::notifyUser(std::string(tw::finishUpdateFailurePrefix()) + text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Only an exact first argument selects the mode; anything else starts the
  // program as usual.
  if (argc >= 2 && std::string(argv[1]) == tw::finishUpdateFlag()) return finishUpdateMode(argc, argv);

  tw::Status started = tw::run();
  if (started.ok()) return 0;
  const std::string& text = started.error().message();
  // Whatever holds the port is never shown to the artist as Trackwell.
  if (started.error().code() == tw::ErrorCode::portUnavailable) {
    tw::writeLogLine(started.error().cause() ? started.error().cause()->message() : text);
    tw::platform::notifyUser(text);
    return 0;
  }
  tw::writeLogLine(text);
  tw::platform::notifyUser("Trackwell could not start.\n\n" + text +
                           "\n\nYour saved data was NOT deleted.");
  return 0;
}
