#pragma once
// Whether the data folder takes writes, as the page learns it from the
// status: a program started on a full or read-only disk serves the stored
// workspace all the same, and the page says that saving is off and why.

#include <string>

#include "common/result.h"
#include "host/api/app.h"

namespace tw {

// The sentence the page shows, with the system's reason in it.
std::string storageProblemText(const Error& cause);

// Why saving is off right now, or empty. While the data folder refused
// writes, each call tries it again by keeping the launch secret there, so
// the answer clears once space returns (and a second start then finds the
// secret where it looks first). The caller holds the app lock.
std::string storageProblemNow(App& app);

}  // namespace tw
