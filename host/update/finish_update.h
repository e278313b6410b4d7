#pragma once
// Finish-update mode: the staged updater, started by the old program, checks
// that it is the verified release in the app folder, tells the old program
// that it may end, waits until the old program has ended, puts a verified
// copy of itself in its place and starts it, and puts the old program back
// when the new one does not answer. It never opens the server, the state
// file or the workspace.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace tw {

inline constexpr int kFinishUpdateAttempts = 50;
inline constexpr std::chrono::milliseconds kFinishUpdatePause{300};
// From the new program's start until it must answer on the local port; a
// cold start under a virus scanner takes seconds, a healthy one never ten.
inline constexpr std::chrono::milliseconds kNewProgramAnswerLimit{10'000};
inline constexpr std::chrono::milliseconds kNewProgramAnswerPause{200};
inline constexpr std::string_view kInstallingSuffix = ".installing";
inline constexpr std::string_view kPreviousSuffix = ".previous";
inline constexpr std::string_view kFinishUpdateErrorPrefix = "Trackwell update could not finish: ";

// What the updater needs from the layers above it.
struct FinishUpdateHooks {
  // The launch secret the last run of the program wrote; empty when none.
  std::function<std::string()> launchSecret;
  // Whether the Trackwell that answers on the local port proves it knows
  // this secret, that is, is the run that wrote it.
  std::function<bool(const std::string& secret)> answersWith;
  // Keeps the reason an update could not finish for the next start's page.
  std::function<void(const std::string&)> keepFailure;
};

// The updater's own checks of where it runs and what it replaces, which the
// running program applies too before it hands off: "Invalid update target"
// or "Update must be inside the app folder".
Status checkUpdateLocation(const std::filesystem::path& target, const std::filesystem::path& updater);

// What the artist is told when the running program cannot be updated where
// it is; no value when it can.
std::optional<std::string> updateLocationAdvice(const std::filesystem::path& running);

// When an update was cut off after the program file was moved aside, the
// folder holds "<program>.previous" and no program: puts it back. True when
// it did.
bool restoreInterruptedUpdate(const std::filesystem::path& program);

// `arguments` are those after "--finish-update": the target's full path and
// the expected SHA-256 of this process's own file.
Status finishUpdate(const std::vector<std::string>& arguments, const FinishUpdateHooks& hooks);

}  // namespace tw
