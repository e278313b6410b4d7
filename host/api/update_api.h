#pragma once
// GET /api/update-check and POST /api/update-install: whether a signed newer
// release is published, and its download and hand-off. Neither holds the
// app lock while it waits for the network. Also the program's
// finish-update mode, for the process entry.

#include <filesystem>
#include <memory>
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

// Once the updater confirmed and this program stopped serving: waits until
// a later run answers on `port` (true: this one is to end) or the updater
// died on the way (false: this one is to serve again; a program file moved
// aside is back in place).
bool standByForNewVersion(App& app, const std::filesystem::path& program,
                          const std::shared_ptr<platform::StartedProgram>& updater, unsigned short port);

// What the page of a program that served again after its updater died is
// told, after "The last update could not finish: ".
inline constexpr std::string_view kUpdaterStoppedMessage =
    "the updater stopped before the new version answered, so Trackwell went on with the version it ran";

// Whether a run of Trackwell other than this one answers on the port: it
// proves a launch secret that is not this run's.
bool laterRunAnswers(App& app, unsigned short port);

// <folder of the state file>/last-update-failure.txt
std::filesystem::path updateFailureFile(const std::filesystem::path& stateFile);

// The reason the updater left there, removed once read; empty when none.
std::string takeUpdateFailure(const std::filesystem::path& stateFile);

// Puts the program file back beside the running executable when an update
// was cut off after moving it aside.
void restoreInterruptedUpdateBeside();

}  // namespace tw
