#include "host/api/update_api.h"

#include "common/version.h"
#include "host/api/respond.h"
#include "host/update/download_update.h"
#include "host/update/finish_update.h"
#include "host/update/release_manifest.h"

namespace tw {

HttpResponse handleGetUpdateCheck(App& app, const HttpRequest&) {
  auto manifest = latest(*app.client, app.data.account.endpoint);
  if (!manifest) return respondError(503, manifest.error().message());
  return respond(200, {
                          {"available", newer(manifest->version)},
                          {"current", kProductVersion},
                          {"notes", manifest->notes},
                          {"version", manifest->version},
                      });
}

HttpResponse handlePostUpdateInstall(App& app, const HttpRequest&) {
  // The manifest is fetched again: what was shown at the check may have
  // changed since, and only what is verified now is installed.
  auto manifest = latest(*app.client, app.data.account.endpoint);
  if (!manifest) return respondError(503, manifest.error().message());
  if (Status installed = downloadSignedUpdate(*app.client, *manifest, app.endProcess); !installed) {
    return respondError(502, installed.error().message());
  }
  return respond(200, {{"ok", true}, {"restarting", true}, {"version", manifest->version}});
}

std::string_view finishUpdateFlag() { return kFinishUpdateArgument; }
std::string_view finishUpdateFailurePrefix() { return kFinishUpdateErrorPrefix; }

Status runFinishUpdate(const std::vector<std::string>& arguments) { return finishUpdate(arguments); }

}  // namespace tw
