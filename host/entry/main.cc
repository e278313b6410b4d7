// Process entry: start, report a failed start, end with status 0.

#include <string>

#include "host/entry/log.h"
#include "host/entry/run.h"
#include "platform/platform.h"

int main() {
  tw::Status started = tw::run();
  if (started.ok()) return 0;
  const std::string& text = started.error().message();
  tw::writeLogLine(text);
  // A busy port almost always means this program already runs: show it.
  if (started.error().code() == tw::ErrorCode::portUnavailable) {
    tw::platform::launch(tw::localOrigin() + "/");
    return 0;
  }
  tw::platform::notifyUser("Trackwell could not start.\n\n" + text +
                           "\n\nYour saved data was NOT deleted.");
  return 0;
}
