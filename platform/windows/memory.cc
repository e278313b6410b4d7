#include "platform/platform.h"

namespace tw::platform {

// The Windows heap has no matching switch; large blocks come from the system
// on every request there.
void keepLargeBuffersForReuse() {}

}  // namespace tw::platform
