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
int finishUpdateMode(const std::vector<std::string>& commandLine) {
  const std::vector<std::string> arguments(commandLine.begin() + 2, commandLine.end());
  tw::Status finished = tw::runFinishUpdate(arguments, tw::kLocalPort);
  if (finished.ok()) return 0;
  const std::string& text = finished.error().message();
  tw::writeLogLine("Update error: " + text);
  // The program that handed off shows it in its page, and keeps running.
  if (finished.error().code() == tw::ErrorCode::reportedElsewhere) return 0;
  tw::platform::notifyUser(std::string(tw::finishUpdateFailurePrefix()) + text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Only an exact first argument selects the mode; anything else starts the
  // program as usual.
  const std::vector<std::string> commandLine = tw::platform::commandLineArguments(argc, argv);
  if (commandLine.size() >= 2 && commandLine[1] == tw::finishUpdateFlag()) return finishUpdateMode(commandLine);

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
