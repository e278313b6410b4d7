/*
 * Takes the base folder from LOCALAPPDATA, then XDG_CONFIG_HOME, then HOME, passing over empty
 * ones; only HOME gets .config appended, so /home/a gives /home/a/.config.
 */
#include "platform/linux/environment.h"
#include "platform/platform.h"

namespace tw::platform {

Result<std::filesystem::path> dataFolderBase() {
  using detail::nonEmptyEnvironment;
  if (auto local = nonEmptyEnvironment("LOCALAPPDATA")) {
    return std::filesystem::path(*local);
  }
  if (auto config = nonEmptyEnvironment("XDG_CONFIG_HOME")) {
    return std::filesystem::path(*config);
  }
  if (auto home = nonEmptyEnvironment("HOME")) {
    return std::filesystem::path(*home) / ".config";
  }
  return Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
}

}  // namespace tw::platform
