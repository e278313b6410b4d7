#pragma once
// The page, compiled into the executable when it is built.

#include <string_view>

namespace tw::page {

// The bytes of app.html exactly as the build wrote them; valid for the life
// of the process.
std::string_view appHtml();

}  // namespace tw::page
