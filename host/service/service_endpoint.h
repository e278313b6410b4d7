#pragma once
// The rule for the online service's address as the user types it.

#include <string>
#include <string_view>

#include "common/result.h"

namespace tw {

// The hosting platform's shared domain for deployed services.
inline constexpr std::string_view kServiceHostSuffix = ".workers.dev";

inline constexpr std::string_view kEndpointNotSecureUrl =
    "Enter a secure HTTPS connection URL without extra text";
inline constexpr std::string_view kEndpointNotWorkersHost =
    "The connection URL must be a Cloudflare Workers address ending in .workers.dev";

// "https://" and the lower-cased host name, or an error whose message is one
// of the two texts above.
Result<std::string> parseEndpoint(std::string_view typed);

}  // namespace tw
