#pragma once
// Starting child programs, shared by startDetached, launch and notifyUser.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tw::platform::detail {

enum class Session { inherited, fresh };

// The first executable file called `name` in the folders of $PATH.
std::optional<std::filesystem::path> findOnPath(std::string_view name);

// Starts `program` with its standard streams on /dev/null and every other
// descriptor closed. A program without a slash is looked up on $PATH.
Result<pid_t> spawnQuietly(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           Session session);

// Waits for the child to end, retrying after signals.
void waitForChild(pid_t child);

}  // namespace tw::platform::detail
