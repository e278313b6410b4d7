#pragma once
// Who may use the local API: the browser window that this run of the program
// opened for the artist, and nothing else on the machine. Any local program,
// another user's included, can connect to the loopback port; what it cannot
// get is this run's secrets.
//
// - The launch secret lives in a file only the artist can read. A second
//   start of the program reads it to prove it is the same artist's
//   Trackwell, and to tell a running Trackwell from any other program that
//   holds the port.
// - A launch code, made for one browser window, is redeemed once, within
//   seconds, for the session cookie.
// - The session cookie (HttpOnly, SameSite=Strict) goes with every request
//   the page makes; every API route requires it.

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "host/http/http_message.h"
#include "platform/file_ops.h"

namespace tw {

inline constexpr std::string_view kSessionCookieName = "trackwell_session";
// Long enough for a browser's cold start on a slow PC; a code is of use only
// to the window opened with it, and only once.
inline constexpr auto kLaunchCodeLifetime = std::chrono::seconds(30);
// Codes made and not yet redeemed; making one more drops the oldest.
inline constexpr std::size_t kMaxOpenLaunchCodes = 8;
// Second starts remembered, so that an answer can never be had twice for
// the same challenge.
inline constexpr std::size_t kMaxRememberedChallenges = 1024;

// Where a launch code is redeemed: "/launch/" followed by the code.
inline constexpr std::string_view kLaunchPathPrefix = "/launch/";
// Where a second start proves itself and asks for a window.
inline constexpr std::string_view kInstancePath = "/instance";
inline constexpr std::string_view kInstanceChallengeHeader = "X-Trackwell-Challenge";
inline constexpr std::string_view kInstanceProofHeader = "X-Trackwell-Proof";

// What a refused API request without this run's session is told.
inline constexpr std::string_view kNoSessionMessage =
    "This window is not signed in to Trackwell. Start Trackwell again to open your workspace.";

// The side of the handshake a proof speaks for, so that the answer can
// never be the question sent back.
enum class InstanceSide { secondStart, runningInstance };

// HMAC-SHA256 under the launch secret of the side's name and the challenge,
// as 64 lowercase hexadecimal characters.
std::string instanceProof(std::string_view secret, InstanceSide side, std::string_view challenge);

// Whether two secrets are the same, in time that does not depend on where
// they differ.
bool secretsMatch(std::string_view sent, std::string_view expected);

class LaunchAccess {
 public:
  using Clock = std::chrono::steady_clock;

  // A new launch secret and session for this run.
  LaunchAccess();

  const std::string& secret() const { return secret_; }

  // A new one-time code for one browser window.
  std::string issueLaunchCode(Clock::time_point now = Clock::now());
  // True once for a code of this run, within its lifetime.
  bool redeemLaunchCode(std::string_view code, Clock::time_point now = Clock::now());

  // The Set-Cookie value that admits a window for the rest of this run.
  std::string sessionCookie() const;
  // Whether a Cookie header value holds this run's session. Every cookie of
  // that name counts: another program on this host may add one of its own.
  bool admitsCookieHeader(std::string_view cookieHeader) const;

  // A second start's challenge and proof. When the proof is right and the
  // challenge new: this side's proof and a fresh launch code.
  std::optional<std::pair<std::string, std::string>> answerSecondStart(std::string_view challenge,
                                                                       std::string_view proof);

 private:
  const std::string secret_;
  const std::string session_;
  std::mutex mu_;
  std::deque<std::pair<std::string, Clock::time_point>> codes_;
  std::deque<std::string> challenges_;
};

// Whether the request carries this run's session cookie.
bool hasSession(const LaunchAccess& access, const HttpRequest& request);

// <folder of the state file>/launch-secret
std::filesystem::path launchSecretFile(const std::filesystem::path& stateFile);

// Where a file of this run goes when the data folder cannot be written:
// the private run folder, under `name` with the data folder's own mark
// appended, as data folders of several tests or users may share one.
Result<std::filesystem::path> runFolderFile(const std::filesystem::path& stateFile, std::string_view name);

// Keeps the secret where a second start looks for it: in the data folder,
// else in the run folder. The data folder's error when it could not be
// written there (whether or not the run folder took it).
Status keepLaunchSecret(const std::filesystem::path& stateFile, std::string_view secret, platform::FileOps& files);
// The secrets a second start may find, the data folder's first.
std::vector<std::string> readLaunchSecrets(const std::filesystem::path& stateFile, platform::FileOps& files);

// Replaces the file with the secret; only this user can read it.
Status writeLaunchSecret(const std::filesystem::path& file, std::string_view secret,
                         platform::FileOps& files);
// The secret in the file; an error when it is missing or not a secret.
Result<std::string> readLaunchSecret(const std::filesystem::path& file, platform::FileOps& files);

}  // namespace tw
