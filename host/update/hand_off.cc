/*
 * Runs a handshake between two processes in which the existence of files named after the program
 * is the message, and renaming the one offer file decides the result. One side creates the offer
 * and polls until it turns into a confirmation or a refusal, or renames it away itself at the
 * deadline. The other side renames the offer to its answer and learns from the result whether that
 * answer still counted. A separate released mark is set, tested and cleared on its own.
 */
#include "host/update/hand_off.h"

#include <thread>

#include "platform/update_files.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

fs::path withSuffix(const fs::path& path, std::string_view suffix) {
  fs::path result = path;
  // Appends to the file name itself, so "app.exe" gives "app.exe.handoff"; "/=" would name a child
  // of the program instead.
  result += std::string(suffix);
  return result;
}

bool fileExists(const fs::path& path) {
  std::error_code ignored;
  // The error_code overload does not throw; a failed lookup counts as an absent file.
  return fs::exists(path, ignored);
}

void removeAll(const fs::path& program) {
  for (std::string_view suffix : {kHandOffSuffix, kHandOffConfirmedSuffix, kHandOffRefusedSuffix,
                                  kHandOffReasonSuffix, kHandOffWithdrawnSuffix, kHandOffReleasedSuffix}) {
    (void)platform::removeFile(withSuffix(program, suffix));
  }
}

Status writeFile(const fs::path& path, std::string_view text) {
  TW_TRY_ASSIGN(auto file, platform::createFileWithPermissions(path, 0600));
  Status written = file->write(text);
  // A failed write skips the flush, but the file is closed either way and the earliest error is
  // the one returned.
  Status flushed = written ? file->flush() : Status();
  Status closed = file->close();
  if (!written) return written;
  if (!flushed) return flushed;
  return closed;
}

}  // namespace

Status offerHandOff(const fs::path& program) {
  // Must come before the new offer: a leftover confirmed file would end the next wait at once.
  removeAll(program);
  return writeFile(withSuffix(program, kHandOffSuffix), "waiting for the updater\n");
}

Status awaitHandOff(const fs::path& program, std::chrono::milliseconds limit) {
  const fs::path offer = withSuffix(program, kHandOffSuffix);
  const fs::path confirmed = withSuffix(program, kHandOffConfirmedSuffix);
  const fs::path refused = withSuffix(program, kHandOffRefusedSuffix);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (fileExists(confirmed)) {
      removeAll(program);
      return {};
    }
    if (fileExists(refused)) {
      // The reason was complete before the offer was renamed.
      auto reason = platform::readWholeFile(withSuffix(program, kHandOffReasonSuffix));
      removeAll(program);
      return Error("The update did not start: " +
                   (reason && !reason->empty() ? *reason : std::string("the new version refused it")));
    }
    // Tested after both answers, so an answer already there wins even with a limit of 0.
    if (std::chrono::steady_clock::now() >= deadline) {
      if (platform::renameReplacing(offer, withSuffix(program, kHandOffWithdrawnSuffix))) {
        // The withdrawn mark stays for an updater that comes late; the next
        // hand-off removes it.
        return Error("The update did not start: the new version did not confirm its checks within " +
                     std::to_string(limit.count() / 1000) + " seconds. Trackwell keeps running; try again.");
      }
      // The updater answered at the last moment: its answer is read next.
      if (!fileExists(confirmed) && !fileExists(refused)) {
        removeAll(program);
        return Error("The update did not start: its hand-off file disappeared");
      }
      // The deadline has passed, but the next round looks for the answer files first and returns
      // there.
      continue;
    }
    std::this_thread::sleep_for(kHandOffPollPause);
  }
}

Status markHandOffReleased(const fs::path& program) {
  return writeFile(withSuffix(program, kHandOffReleasedSuffix), "the port is free\n");
}

bool handOffReleased(const fs::path& program) { return fileExists(withSuffix(program, kHandOffReleasedSuffix)); }

void clearHandOffReleased(const fs::path& program) {
  (void)platform::removeFile(withSuffix(program, kHandOffReleasedSuffix));
}

HandOffOutcome answerHandOff(const fs::path& program, HandOffAnswer answer, std::string_view reason) {
  const fs::path offer = withSuffix(program, kHandOffSuffix);
  const fs::path withdrawn = withSuffix(program, kHandOffWithdrawnSuffix);
  if (!fileExists(offer)) {
    if (fileExists(withdrawn)) {
      (void)platform::removeFile(withdrawn);
      return HandOffOutcome::withdrawn;
    }
    return HandOffOutcome::nobodyWaits;
  }
  const fs::path reasonFile = withSuffix(program, kHandOffReasonSuffix);
  // Written before the rename, because the waiting side may read it as soon as the refused file
  // appears. If writing fails, the refusal still goes out and the reader falls back to its general
  // text.
  if (answer == HandOffAnswer::refuse) (void)writeFile(reasonFile, reason);
  const fs::path taken =
      withSuffix(program, answer == HandOffAnswer::confirm ? kHandOffConfirmedSuffix : kHandOffRefusedSuffix);
  if (platform::renameReplacing(offer, taken)) return HandOffOutcome::taken;
  (void)platform::removeFile(reasonFile);
  (void)platform::removeFile(withdrawn);
  return HandOffOutcome::withdrawn;
}

}  // namespace tw
