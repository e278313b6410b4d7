#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/platform.h"

namespace tw::platform {
namespace {

// From linux/ioprio.h, which glibc does not wrap: the best-effort class at
// its lowest level still gets the disk when nothing else wants it.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassShift = 13;
constexpr int kLowestBestEffortLevel = 7;
// A nice value well below the request threads' 0.
constexpr int kBackgroundNice = 10;

}  // namespace

void lowerThisThreadPriority() {
  // On Linux a thread id names one thread for both calls, not the process.
  const pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), kBackgroundNice);
  (void)::syscall(SYS_ioprio_set, kIoprioWhoProcess, thread,
                  (kIoprioClassBestEffort << kIoprioClassShift) | kLowestBestEffortLevel);
}

}  // namespace tw::platform
