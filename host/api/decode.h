#pragma once
// Reading an API request body as exactly one JSON value.

#include <cstddef>
#include <functional>

#include "common/result.h"
#include "host/http/http_message.h"
#include "host/http/server_limits.h"
#include "wire/json_wire.h"

namespace tw {

// Fails for a body over the limit, for JSON that `readValue` rejects, and
// with "unexpected trailing data" for anything but whitespace after the value.
Status decode(const HttpRequest& request,
              const std::function<Status(wire::JsonCursor&)>& readValue);

}  // namespace tw
