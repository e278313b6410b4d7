#pragma once
// Splitting a request-target into its path and, for the absolute form, the
// authority that then stands in for the Host header.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tw {

struct RequestTarget {
  std::string path;                      // percent-decoded, without the query
  std::optional<std::string> authority;  // only for "http://host/path"
};

// Fails for targets that are neither "/…" nor an absolute http(s) address,
// and for malformed percent escapes in the path.
Result<RequestTarget> parseRequestTarget(std::string_view target);

}  // namespace tw
