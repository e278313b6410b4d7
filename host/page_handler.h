#pragma once
// Delivery of the embedded page at "/" and "/index.html".

#include <string_view>

#include "host/app.h"
#include "host/http_message.h"

namespace tw {

// Takes no lock: it reads only `port`, fixed before serving starts.
HttpResponse pageResponse(const App& app, const HttpRequest& request);

}  // namespace tw
