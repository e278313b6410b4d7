#pragma once
// The program that handed off to the updater gives up the port and waits,
// serving nothing, until a later run of the program answers there; then it
// ends. When the updater dies before that (killed, or its machine stalled),
// or takes far longer than it ever should, the waiting program takes the
// port back and serves again: an update always ends with Trackwell running.

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/platform.h"

namespace tw {

inline constexpr std::chrono::milliseconds kStandByPollPause{200};
// After the updater has gone, how long a new program it may have started
// just before is given to answer before this one serves again.
inline constexpr std::chrono::milliseconds kUpdaterGoneGrace{2'000};
// The updater's whole work at its slowest: 50 attempts to move the program
// aside, the new program's 10 s to answer and the previous one put back.
inline constexpr std::chrono::milliseconds kStandByLimit{60'000};

enum class StandByOutcome {
  replaced,  // a later run answers: this one ends
  resume,    // nobody took over: this one serves again
};

struct StandByHooks {
  // Whether a run of the program other than this one answers on the port.
  std::function<bool()> laterRunAnswers;
  // Whether the updater process still runs.
  std::function<bool()> updaterRunning;
};

// `program` is the installed program's path, as the hand-off named it.
// Marks the port released for the updater, waits, and clears the mark
// before it returns. On `resume`, a program file an interrupted update
// moved aside is back in place.
StandByOutcome standByForUpdate(const std::filesystem::path& program, const StandByHooks& hooks,
                                std::chrono::milliseconds limit = kStandByLimit);

}  // namespace tw
