#include "platform/linux/environment.h"
#include "platform/linux/process.h"
#include "platform/platform.h"

namespace tw::platform {

void notifyUser(const std::string& message) {
  using detail::nonEmptyEnvironment;
  // Without a display a dialog could never be dismissed; the caller's log
  // line on standard error is then all the user gets.
  if (!nonEmptyEnvironment("DISPLAY") && !nonEmptyEnvironment("WAYLAND_DISPLAY")) {
    return;
  }
  auto zenity = detail::findOnPath("zenity");
  if (!zenity) return;
  auto child = detail::spawnQuietly(
      *zenity,
      {"--error", "--no-markup", "--title", "Trackwell could not start",
       "--text", message},
      detail::Session::inherited);
  if (child) detail::waitForChild(*child);
}

}  // namespace tw::platform
