/*
 * Words the notice that saving is off and, while one stands, retests the data folder by writing
 * there.
 */
#include "host/api/storage_notice.h"

#include "host/api/launch_access.h"

namespace tw {

std::string storageProblemText(const Error& cause) {
  return "Saving is off: Trackwell cannot write to its data folder (" + cause.message() +
         "). Free some space on the disk, or make the folder writable, and saving resumes by itself.";
}

std::string storageProblemNow(App& app) {
  if (app.storageProblem.empty()) return {};
  // An error here means the data folder refused, even if the run folder took the secret.
  Status kept = keepLaunchSecret(app.path, app.access.secret(), *app.files);
  app.storageProblem = kept ? std::string() : storageProblemText(kept.error());
  return app.storageProblem;
}

}  // namespace tw
