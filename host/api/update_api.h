#pragma once
// GET /api/update-check and POST /api/update-install: whether a signed newer
// release is published, and its download and hand-off. Both run under the
// app lock, the service call and the download included. Also the program's
// finish-update mode, for the process entry.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "host/api/app.h"
#include "host/http/http_message.h"

namespace tw {

HttpResponse handleGetUpdateCheck(App& app, const HttpRequest& request);
HttpResponse handlePostUpdateInstall(App& app, const HttpRequest& request);

// The first argument that starts the finish-update mode, and the text that
// comes before its error in the dialog.
std::string_view finishUpdateFlag();
std::string_view finishUpdateFailurePrefix();

// Runs the finish-update mode with the arguments after the flag.
Status runFinishUpdate(const std::vector<std::string>& arguments);

}  // namespace tw
