#pragma once
// Finish-update mode: the staged updater, started by the old program, checks
// that it is the verified release in the app folder, waits until the old
// program's file can be moved aside, puts a verified copy of itself in its
// place and starts it. It never opens the server, the state file or the
// workspace.

#include <chrono>
#include <string>
#include <vector>

#include "common/result.h"

namespace tw {

inline constexpr int kFinishUpdateAttempts = 50;
inline constexpr std::chrono::milliseconds kFinishUpdatePause{300};
inline constexpr std::string_view kInstallingSuffix = ".installing";
inline constexpr std::string_view kPreviousSuffix = ".previous";
inline constexpr std::string_view kFinishUpdateErrorPrefix = "Trackwell update could not finish: ";

// `arguments` are those after "--finish-update": the target's full path and
// the expected SHA-256 of this process's own file.
Status finishUpdate(const std::vector<std::string>& arguments);

}  // namespace tw
