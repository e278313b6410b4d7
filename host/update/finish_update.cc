#include "host/update/finish_update.h"

#include <sodium.h>

#include <array>
#include <filesystem>
#include <thread>

#include "common/ascii_text.h"
#include "common/path_text.h"
#include "host/update/hand_off.h"
#include "platform/file_ops.h"
#include "platform/platform.h"
#include "platform/update_files.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using Digest = std::array<unsigned char, crypto_hash_sha256_BYTES>;

constexpr std::size_t kDigestHexChars = 64;

Digest sha256Of(std::string_view bytes) {
  Digest digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return digest;
}

std::string lowerHex(const Digest& digest) {
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

fs::path withSuffix(const fs::path& path, std::string_view suffix) {
  fs::path result = path;
  result += std::string(suffix);
  return result;
}

// Shortest textual form of a folder: no repeated separators, "." or "..".
// The file system is not asked, so letter case still counts.
std::string folderText(const fs::path& file) {
  std::string text = utf8Text(file.parent_path().lexically_normal());
  while (text.size() > 1 && text.back() == fs::path::preferred_separator) text.pop_back();
  return text;
}

Status writeCopy(const fs::path& installing, std::string_view bytes) {
  TW_TRY_ASSIGN(auto file, platform::createFileWithPermissions(installing, 0700));
  // The first failure of the three is the one reported.
  Status written = file->write(bytes);
  Status flushed = written ? file->flush() : Status();
  Status closed = file->close();
  if (!written) return written;
  if (!flushed) return flushed;
  return closed;
}

bool fileExists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

std::string currentSecret(const FinishUpdateHooks& hooks) {
  return hooks.launchSecret ? hooks.launchSecret() : std::string();
}

// Whether a run other than the one that wrote `earlier` answers: a new
// run writes a new secret once it has the port, so the program that was
// replaced can never pass for the new one.
bool laterRunAnswers(const FinishUpdateHooks& hooks, const std::string& earlier) {
  const std::string secret = currentSecret(hooks);
  return !secret.empty() && secret != earlier && hooks.answersWith && hooks.answersWith(secret);
}

// The old program is gone or going: one must run whatever happened.
void keepRunning(const fs::path& target, const FinishUpdateHooks& hooks) {
  const std::string secret = currentSecret(hooks);
  if (!secret.empty() && hooks.answersWith && hooks.answersWith(secret)) return;
  if (fileExists(target)) (void)platform::startDetached(target, {});
}

// Waits until the started program answers, for as long as it runs and at
// most the limit.
bool answersInTime(platform::StartedProgram& program, const FinishUpdateHooks& hooks, const std::string& earlier) {
  if (!hooks.answersWith) return true;
  const auto deadline = std::chrono::steady_clock::now() + kNewProgramAnswerLimit;
  for (;;) {
    if (laterRunAnswers(hooks, earlier)) return true;
    if (!program.running() || std::chrono::steady_clock::now() >= deadline) return laterRunAnswers(hooks, earlier);
    std::this_thread::sleep_for(kNewProgramAnswerPause);
  }
}

// Ends the new program that does not answer and puts the one it replaced
// back in its place. The system may hold the ended program's file for a
// moment after its process is gone.
Status putPreviousBack(platform::StartedProgram* program, const fs::path& target, const fs::path& previous) {
  if (program != nullptr) program->end();
  Status moved = Error("no attempt");
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kFinishUpdatePause);
    moved = platform::renameReplacing(previous, target);
    if (moved) break;
  }
  if (!moved) return moved;
  (void)platform::systemFileOps().flushFolder(target.parent_path());
  return platform::startDetached(target, {});
}

// The program that handed off gave up the port and waits, running on from
// its file: that file may move now. A program that ends instead of waiting
// (an earlier version does) must be gone first.
Status moveAside(const fs::path& target, const fs::path& previous) {
  if (handOffReleased(target)) return platform::renameReplacing(target, previous);
  return platform::moveProgramAside(target, previous);
}

// `started` tells whether a program was started from the target, the new
// one or the one put back, even when the update failed.
Status replaceAndStart(const fs::path& target, const std::string& own, const Digest& ownDigest,
                       const FinishUpdateHooks& hooks, bool& started) {
  const fs::path installing = withSuffix(target, kInstallingSuffix);
  const fs::path previous = withSuffix(target, kPreviousSuffix);
  restoreInterruptedUpdate(target);
  for (int attempt = 1; attempt <= kFinishUpdateAttempts; ++attempt) {
    TW_TRY(writeCopy(installing, own));
    // What goes into place is what was read back from the disk, not what
    // was meant to be written.
    TW_TRY_ASSIGN(const std::string copy, platform::readWholeFile(installing));
    const Digest copyDigest = sha256Of(copy);
    if (sodium_memcmp(copyDigest.data(), ownDigest.data(), ownDigest.size()) != 0) {
      return Error("Update staging integrity check failed");
    }

    (void)platform::removeFile(previous);
    // Fails while the old program still serves from its file.
    if (!moveAside(target, previous)) {
      (void)platform::removeFile(installing);
      std::this_thread::sleep_for(kFinishUpdatePause);
      continue;
    }
    if (Status placed = platform::renameReplacing(installing, target); !placed) {
      (void)platform::renameReplacing(previous, target);
      return Error::wrap("Cannot install update", placed.error());
    }
    // Both renames reach the disk before the new program runs, so a power
    // cut cannot leave the folder without a program.
    (void)platform::systemFileOps().flushFolder(target.parent_path());

    const std::string earlier = currentSecret(hooks);
    auto program = platform::startWatched(target, {});
    if (!program) {
      Error cause = program.error();
      if (Status back = putPreviousBack(nullptr, target, previous); !back) {
        return Error::wrap("Installed, but could not restart", cause);
      }
      started = true;
      return Error::wrap("The new version could not start, so the previous version was put back", cause);
    }
    started = true;
    if (answersInTime(**program, hooks, earlier)) {
      clearHandOffReleased(target);
      return {};
    }
    std::string reason = "the new version did not answer within " +
                         std::to_string(kNewProgramAnswerLimit.count() / 1000) +
                         " seconds of its start, so the previous version was put back";
    if (Status back = putPreviousBack(program->get(), target, previous); !back) {
      started = false;
      reason = "the new version did not answer within " + std::to_string(kNewProgramAnswerLimit.count() / 1000) +
               " seconds of its start, and the previous version could not be put back: " + back.error().message();
    }
    return Error(reason);
  }
  return Error("Could not replace the running app; close all Trackwell windows and retry");
}

}  // namespace

Status checkUpdateLocation(const fs::path& target, const fs::path& updater) {
  if (utf8Text(target.filename()) != platform::programFileName()) return Error("Invalid update target");
  if (folderText(updater) != folderText(target) || utf8Text(updater.filename()) != platform::updateFileName()) {
    return Error("Update must be inside the app folder");
  }
  return {};
}

std::optional<std::string> updateLocationAdvice(const fs::path& running) {
  if (utf8Text(running.filename()) != platform::programFileName()) {
    return "Rename the program to " + std::string(platform::programFileName()) + " to install updates";
  }
  if (!checkUpdateLocation(running, running.parent_path() / platform::updateFileName())) {
    return "Start Trackwell from the folder it is installed in to install updates";
  }
  return std::nullopt;
}

bool restoreInterruptedUpdate(const fs::path& program) {
  const fs::path previous = withSuffix(program, kPreviousSuffix);
  if (fileExists(program) || !fileExists(previous)) return false;
  if (!platform::renameReplacing(previous, program)) return false;
  (void)platform::systemFileOps().flushFolder(program.parent_path());
  return true;
}

Status finishUpdate(const std::vector<std::string>& arguments, const FinishUpdateHooks& hooks) {
  if (arguments.size() != 2) return Error("Unsupported updater invocation");
  const fs::path target = pathFromUtf8(arguments[0]);
  const std::string& expected = arguments[1];
  if (utf8Text(target.filename()) != platform::programFileName() || expected.size() != kDigestHexChars) {
    return Error("Invalid update target");
  }
  TW_TRY_ASSIGN(const fs::path self, platform::executablePath());

  // A program that waits for the answer hears why, and keeps running.
  auto refuse = [&](const Error& error) {
    if (answerHandOff(target, HandOffAnswer::refuse, error.message()) == HandOffOutcome::taken) {
      return Error(error.message(), ErrorCode::reportedElsewhere);
    }
    return error;
  };
  if (Status located = checkUpdateLocation(target, self); !located) return refuse(located.error());
  if (sodium_init() < 0) return refuse(Error("cannot start libsodium"));
  auto own = platform::readWholeFile(self);
  if (!own) return refuse(own.error());
  const Digest ownDigest = sha256Of(*own);
  if (asciiLowered(expected) != lowerHex(ownDigest)) return refuse(Error("Staged update checksum mismatch"));

  if (answerHandOff(target, HandOffAnswer::confirm) == HandOffOutcome::withdrawn) {
    return Error("The running program stopped waiting for this update and keeps running",
                 ErrorCode::reportedElsewhere);
  }
  bool started = false;
  Status replaced = replaceAndStart(target, *own, ownDigest, hooks, started);
  if (!replaced) {
    if (hooks.keepFailure) hooks.keepFailure(replaced.error().message());
    if (!started) keepRunning(target, hooks);
  }
  return replaced;
}

}  // namespace tw
