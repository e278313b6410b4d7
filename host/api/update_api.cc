#include "host/api/update_api.h"

#include "common/version.h"
#include "host/api/backup_api.h"
#include "host/api/instance_check.h"
#include "host/api/launch_access.h"
#include "host/api/respond.h"
#include "host/store/state_store.h"
#include "platform/file_ops.h"
#include "platform/platform.h"
#include "host/update/download_update.h"
#include "host/update/finish_update.h"
#include "host/update/release_manifest.h"
#include "host/update/stand_by.h"

namespace tw {

HttpResponse handleGetUpdateCheck(App& app, const HttpRequest&) {
  const std::string endpoint = readLocked(app, [&] { return app.data.account.endpoint; });
  auto manifest = latest(*app.client, endpoint);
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
  // changed since, and only what is verified now is installed. Neither the
  // manifest nor the download holds the lock: saves go on meanwhile, and
  // the page has its last one answered before it asks for the install.
  const std::string endpoint = readLocked(app, [&] { return app.data.account.endpoint; });
  auto manifest = latest(*app.client, endpoint);
  if (!manifest) return respondError(503, manifest.error().message());
  backupBeforeUpdate(app);
  HandOver handOver = app.handOver;
  if (!handOver) handOver = [&app](std::shared_ptr<platform::StartedProgram>) { app.endProcess(); };
  if (Status installed = downloadSignedUpdate(*app.client, *manifest, handOver); !installed) {
    return respondError(502, installed.error().message());
  }
  return respond(200, {{"ok", true}, {"restarting", true}, {"version", manifest->version}});
}

std::string_view finishUpdateFlag() { return kFinishUpdateArgument; }
std::string_view finishUpdateFailurePrefix() { return kFinishUpdateErrorPrefix; }

namespace {

// The secret of the run that answers on the port, or the data folder's when
// none does: a run that could not write there kept its own in the run folder.
std::string storedLaunchSecret(unsigned short port) {
  auto stateFile = userFile();
  if (!stateFile) return {};
  const std::vector<std::string> secrets = readLaunchSecrets(*stateFile, platform::systemFileOps());
  if (secrets.size() > 1) {
    for (const std::string& secret : secrets) {
      if (launchCodeFromRunningInstance(secret, port)) return secret;
    }
  }
  return secrets.empty() ? std::string() : secrets.front();
}

}  // namespace

bool laterRunAnswers(App& app, unsigned short port) {
  for (const std::string& secret : readLaunchSecrets(app.path, platform::systemFileOps())) {
    if (secret != app.access.secret() && launchCodeFromRunningInstance(secret, port)) return true;
  }
  return false;
}

bool standByForNewVersion(App& app, const std::filesystem::path& program,
                          const std::shared_ptr<platform::StartedProgram>& updater, unsigned short port) {
  StandByHooks hooks;
  hooks.laterRunAnswers = [&app, port] { return laterRunAnswers(app, port); };
  hooks.updaterRunning = [updater] { return updater && updater->running(); };
  return standByForUpdate(program, hooks) == StandByOutcome::replaced;
}

std::filesystem::path updateFailureFile(const std::filesystem::path& stateFile) {
  return stateFile.parent_path() / "last-update-failure.txt";
}

Status runFinishUpdate(const std::vector<std::string>& arguments, unsigned short port) {
  FinishUpdateHooks hooks;
  hooks.launchSecret = [port] { return storedLaunchSecret(port); };
  // Only a program that knows the secret answers the instance check;
  // anything else on the port does not count as Trackwell.
  hooks.answersWith = [port](const std::string& secret) {
    return launchCodeFromRunningInstance(secret, port).ok();
  };
  hooks.keepFailure = [](const std::string& reason) {
    // Without a data folder the reason is still logged and shown.
    auto stateFile = userFile();
    if (!stateFile) return;
    platform::FileOps& files = platform::systemFileOps();
    if (!files.makeFolders(stateFile->parent_path())) return;
    (void)platform::replaceFileWhole(files, updateFailureFile(*stateFile), reason);
  };
  return finishUpdate(arguments, hooks);
}

std::string takeUpdateFailure(const std::filesystem::path& stateFile) {
  platform::FileOps& files = platform::systemFileOps();
  const std::filesystem::path file = updateFailureFile(stateFile);
  std::string reason;
  auto read = files.readWhole(file, reason);
  if (!read || *read == platform::ReadOutcome::missing) return {};
  (void)files.remove(file);
  // Shown as text in the page; a reason is a sentence, never a whole file.
  constexpr std::size_t kMaxReasonBytes = 2000;
  if (reason.size() > kMaxReasonBytes) reason.resize(kMaxReasonBytes);
  return reason;
}

void restoreInterruptedUpdateBeside() {
  auto running = platform::executablePath();
  if (!running) return;
  (void)restoreInterruptedUpdate(running->parent_path() / platform::programFileName());
}

}  // namespace tw
