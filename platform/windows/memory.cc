#include <malloc.h>

#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace tw::platform {

// The Windows heap has no matching switch; large blocks come from the system
// on every request there.
void keepLargeBuffersForReuse() {}

void releaseUnusedMemory() {
  (void)_heapmin();
  (void)HeapCompact(GetProcessHeap(), 0);
}

}  // namespace tw::platform
