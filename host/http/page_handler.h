#pragma once
// Delivery of the embedded page at "/" and "/index.html".

#include <string_view>

#include "host/http/http_message.h"

namespace tw {

// `port` is the server's own port, which the Host header must name.
HttpResponse pageResponse(std::string_view port, const HttpRequest& request);

}  // namespace tw
