#pragma once
// GET /api/update-check and POST /api/update-install: whether a signed newer
// release is published, and its download and hand-off. Neither holds the
// app lock while it waits for the network. Also the program's
// finish-update mode, for the process entry.

#include <filesystem>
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

// Runs the finish-update mode with the arguments after the flag. The new
// program must answer on `port`; a failure once the old program was told to
// end is kept for the next start's page.
Status runFinishUpdate(const std::vector<std::string>& arguments, unsigned short port);

// <folder of the state file>/last-update-failure.txt
std::filesystem::path updateFailureFile(const std::filesystem::path& stateFile);

// The reason the updater left there, removed once read; empty when none.
std::string takeUpdateFailure(const std::filesystem::path& stateFile);

// Puts the program file back beside the running executable when an update
// was cut off after moving it aside.
void restoreInterruptedUpdateBeside();

}  // namespace tw
