#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace tw::platform {

// Background mode lowers the thread's CPU, disk and memory priority at once.
void lowerThisThreadPriority() { (void)SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN); }

}  // namespace tw::platform
