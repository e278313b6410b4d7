#pragma once
// The file: address of a path, shared by both systems' `fileUrl`.

#include <string>
#include <string_view>

namespace tw::platform::detail {

// `path` in UTF-8 with "/" between its parts; every byte but the unreserved
// ones, "/" and ":" is percent-escaped.
std::string fileUrlOfSlashPath(std::string_view path);

}  // namespace tw::platform::detail
