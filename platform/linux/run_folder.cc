#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/environment.h"
#include "platform/linux/system_error.h"
#include "platform/platform.h"

namespace tw::platform {

// $XDG_RUNTIME_DIR is the user's own (tmpfs, mode 0700) where a session
// manager made it; else a folder named for the user in the temporary
// folder, which every account may write, so it is used only when it is a
// real folder of this user that nobody else can enter.
Result<std::filesystem::path> privateRunFolder() {
  std::filesystem::path folder;
  if (auto runtime = detail::nonEmptyEnvironment("XDG_RUNTIME_DIR")) {
    folder = std::filesystem::path(*runtime) / "trackwell";
  } else {
    const std::string base = detail::nonEmptyEnvironment("TMPDIR").value_or("/tmp");
    folder = std::filesystem::path(base) / ("trackwell-" + std::to_string(::geteuid()));
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return detail::systemError("mkdir", folder, errno);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return detail::systemError("stat", folder, errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return Error(folder.string() + " is not a private folder of this user");
  }
  return folder;
}

}  // namespace tw::platform
