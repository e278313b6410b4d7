#include "host/update/stand_by.h"

#include <optional>
#include <thread>

#include "host/update/finish_update.h"
#include "host/update/hand_off.h"

namespace tw {

StandByOutcome standByForUpdate(const std::filesystem::path& program, const StandByHooks& hooks,
                                std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  // Without the mark an updater of this version waits for this process to
  // end, which it never does on its own: the update would time out.
  if (!markHandOffReleased(program)) {
    return StandByOutcome::resume;
  }
  const auto deadline = Clock::now() + limit;
  std::optional<Clock::time_point> updaterGone;
  StandByOutcome outcome = StandByOutcome::resume;
  for (;;) {
    if (hooks.laterRunAnswers && hooks.laterRunAnswers()) {
      outcome = StandByOutcome::replaced;
      break;
    }
    const auto now = Clock::now();
    if (!updaterGone && (!hooks.updaterRunning || !hooks.updaterRunning())) updaterGone = now;
    if ((updaterGone && now - *updaterGone >= kUpdaterGoneGrace) || now >= deadline) break;
    std::this_thread::sleep_for(kStandByPollPause);
  }
  clearHandOffReleased(program);
  // Cut off between moving the program aside and putting the new one in
  // its place, the folder holds no program: the next start must find one.
  if (outcome == StandByOutcome::resume) (void)restoreInterruptedUpdate(program);
  return outcome;
}

}  // namespace tw
