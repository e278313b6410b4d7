#pragma once

#include <string_view>

namespace tw {

// One line on standard error: "YYYY/MM/DD hh:mm:ss text", local time.
void writeLogLine(std::string_view text);

}  // namespace tw
