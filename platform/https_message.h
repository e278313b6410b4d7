#pragma once
// The parts of an HTTPS exchange that do not depend on the system's client:
// what a request may carry before anything is sent, and how a response's
// header lines are read. Every transport uses these, so both systems refuse
// and read alike.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/https_transport.h"

namespace tw::platform {

// The method and header names must be tokens and no header value may hold a
// line break (it would add headers of its own); the time limit must not
// have passed. The errors never echo a value: it may be a bearer token.
Status checkRequest(const HttpsRequest& request);

// Adds one response header line, without its line end, to `headers`: names
// in lower case, values trimmed; a line starting with a blank continues the
// value before it; a line that is not "name: value" is passed over.
void addResponseHeaderLine(std::vector<std::pair<std::string, std::string>>& headers, std::string_view line);

// Without leading and trailing spaces, tabs and line ends.
std::string_view trimSpace(std::string_view text);

}  // namespace tw::platform
