#pragma once
// JSON replies of the local API: the security headers, the compact wire form
// and one line feed. Failures answer the envelope {"error": message}.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/http/http_message.h"

namespace tw {

HttpResponse respond(unsigned status, const nlohmann::json& value);
// For a body already in wire form (it holds a stored raw value).
HttpResponse respondEncoded(unsigned status, std::string encodedJson);
HttpResponse respondError(unsigned status, std::string_view message);

}  // namespace tw
