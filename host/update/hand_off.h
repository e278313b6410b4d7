#pragma once
// How the running program and the staged updater agree that the update goes
// ahead, through files beside the program, before the program ends.
//
// The program offers the hand-off by creating "<program>.handoff". The
// updater, once its checks passed, takes the offer by renaming that file to
// ".confirmed"; when a check failed it leaves its reason in ".reason" and
// renames the offer to ".refused". A program that waited long enough
// withdraws the offer by renaming it to ".withdrawn". Only one rename of the
// same file can succeed, so the two sides never both believe they won: the
// program never ends for an updater that will not replace it, and an
// updater never replaces a program that decided to keep running.
//
// Once the answer is given, the program stops serving but does not end: it
// gives up the port, marks that with "<program>.handoff.released", and
// waits until a later run of the program answers there. The updater may
// then move the program file aside at once (the process runs on from the
// renamed file). Should the updater die on the way, the waiting program
// serves again, so an update always ends with Trackwell running.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tw {

// The updater reads and hashes a file of several MiB after a cold start,
// which takes seconds on a slow PC (and under Wine).
inline constexpr std::chrono::milliseconds kHandOffConfirmLimit{15'000};
inline constexpr std::chrono::milliseconds kHandOffPollPause{50};

inline constexpr std::string_view kHandOffSuffix = ".handoff";
inline constexpr std::string_view kHandOffConfirmedSuffix = ".handoff.confirmed";
inline constexpr std::string_view kHandOffRefusedSuffix = ".handoff.refused";
inline constexpr std::string_view kHandOffReasonSuffix = ".handoff.reason";
inline constexpr std::string_view kHandOffWithdrawnSuffix = ".handoff.withdrawn";
inline constexpr std::string_view kHandOffReleasedSuffix = ".handoff.released";

// The running program's side. Removes what an earlier hand-off left, then
// creates the offer.
Status offerHandOff(const std::filesystem::path& program);

// Waits until the updater took or refused the offer. An error when it
// refused (its reason) or did not answer within the limit (the offer is
// then withdrawn); no file of the hand-off is left either way.
Status awaitHandOff(const std::filesystem::path& program, std::chrono::milliseconds limit);

// The program has given up the port and serves nothing until it ends or
// takes the port back.
Status markHandOffReleased(const std::filesystem::path& program);
bool handOffReleased(const std::filesystem::path& program);
void clearHandOffReleased(const std::filesystem::path& program);

// The updater's side.
enum class HandOffAnswer { confirm, refuse };
enum class HandOffOutcome {
  nobodyWaits,  // no offer: a program that does not wait for the answer handed off
  taken,        // the program got the answer
  withdrawn,    // the program stopped waiting and keeps running
};

HandOffOutcome answerHandOff(const std::filesystem::path& program, HandOffAnswer answer,
                             std::string_view reason = {});

}  // namespace tw
