/*
 * Makes and checks the secrets that decide who gets into the running program: one-time launch
 * codes, the session cookie, and the proofs two instances exchange. The running instance writes
 * its launch secret to a file; a second start reads it, proves knowledge of it over a challenge,
 * and receives a counter-proof with a launch code. The open codes and the answered challenges are
 * shared state under `mu_`, while the secret and the session are set at construction and read
 * without it.
 */
#include "host/api/launch_access.h"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "common/ascii_text.h"
#include "host/api/app.h"
#include "platform/platform.h"

namespace tw {
namespace {

// 32 random bytes as hexadecimal, like the CSRF token.
constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kSecretHexLength = 2 * kSecretBytes;

bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Exactly 64 lowercase hex digits; uppercase or a trailing newline fails. Challenges must have
// this form as well as secrets.
bool isSecretText(std::string_view text) {
  return text.size() == kSecretHexLength && isLowerHex(text);
}

std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// An HMAC-SHA256 over the side's name and then the challenge, keyed with the secret's text as it
// stands, not decoded from hex. The name differs per side, so a proof from one side cannot be sent
// back as the other's.
std::string instanceProof(std::string_view secret, InstanceSide side, std::string_view challenge) {
  const std::string_view name =
      side == InstanceSide::secondStart ? "trackwell second start\n" : "trackwell running instance\n";
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()),
                              secret.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(name.data()), name.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(challenge.data()),
                                challenge.size());
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256_final(&state, mac.data());
  // sodium_bin2hex also writes a closing zero byte: 32 bytes need room for 65 characters, and
  // pop_back leaves the 64 digits.
  std::string hex(2 * mac.size() + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), mac.data(), mac.size());
  hex.pop_back();
  return hex;
}

// The length test must come first, because sodium_memcmp reads `expected.size()` bytes from both
// sides. The comparison itself takes the same time wherever the texts differ.
bool secretsMatch(std::string_view sent, std::string_view expected) {
  return sent.size() == expected.size() &&
         sodium_memcmp(sent.data(), expected.data(), expected.size()) == 0;
}

LaunchAccess::LaunchAccess() : secret_(secureRandom(kSecretBytes)), session_(secureRandom(kSecretBytes)) {}

std::string LaunchAccess::issueLaunchCode(Clock::time_point now) {
  std::string code = secureRandom(kSecretBytes);
  std::lock_guard lock(mu_);
  // Codes are appended at the back, so the front is the oldest. An expired code stays in the list
  // until it is redeemed or pushed out here.
  if (codes_.size() >= kMaxOpenLaunchCodes) codes_.pop_front();
  codes_.emplace_back(code, now + kLaunchCodeLifetime);
  return code;
}

bool LaunchAccess::redeemLaunchCode(std::string_view code, Clock::time_point now) {
  std::lock_guard lock(mu_);
  // Every code is compared, so the time taken tells nothing of which one
  // came close.
  auto found = codes_.end();
  for (auto it = codes_.begin(); it != codes_.end(); ++it) {
    if (secretsMatch(code, it->first)) found = it;
  }
  if (found == codes_.end()) return false;
  // A code redeemed exactly at its expiry still counts. It is erased either way, so a late attempt
  // uses it up too.
  const bool inTime = now <= found->second;
  codes_.erase(found);
  return inTime;
}

// HttpOnly keeps the value from page scripts, and SameSite=Strict keeps the browser from attaching
// it to requests that other sites start. With no expiry given, it is a browser session cookie.
std::string LaunchAccess::sessionCookie() const {
  return std::string(kSessionCookieName) + "=" + session_ + "; HttpOnly; SameSite=Strict; Path=/";
}

bool LaunchAccess::admitsCookieHeader(std::string_view cookieHeader) const {
  bool admitted = false;
  while (!cookieHeader.empty()) {
    // Without a further semicolon, `find` gives npos and the minimum makes it the rest of the
    // header. For "a=1; b=2" the first pass takes 3 characters and drops 4; the second takes the
    // remaining 4, and the clamp below keeps the removal at 4 instead of 5.
    const std::size_t end = std::min(cookieHeader.find(';'), cookieHeader.size());
    std::string_view pair = trimSpaces(cookieHeader.substr(0, end));
    cookieHeader.remove_prefix(std::min(end + 1, cookieHeader.size()));
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || trimSpaces(pair.substr(0, equals)) != kSessionCookieName) continue;
    // The loop goes on after a mismatch, since a header may carry several cookies of this name;
    // one match is enough.
    if (secretsMatch(trimSpaces(pair.substr(equals + 1)), session_)) admitted = true;
  }
  return admitted;
}

std::optional<std::pair<std::string, std::string>> LaunchAccess::answerSecondStart(
    std::string_view challenge, std::string_view proof) {
  // The order matters: form, then proof, then the list of answered challenges. A caller without
  // the secret never adds to that list, so it cannot push older entries out.
  if (!isSecretText(challenge)) return std::nullopt;
  if (!secretsMatch(proof, instanceProof(secret_, InstanceSide::secondStart, challenge))) return std::nullopt;
  {
    std::lock_guard lock(mu_);
    // A challenge answered once is never answered again: whoever saw that
    // exchange cannot replay it for a code of their own.
    if (std::find(challenges_.begin(), challenges_.end(), challenge) != challenges_.end()) return std::nullopt;
    if (challenges_.size() >= kMaxRememberedChallenges) challenges_.pop_front();
    challenges_.emplace_back(challenge);
  }
  // issueLaunchCode takes `mu_` itself, so it is called after the block above has released it.
  return std::pair{instanceProof(secret_, InstanceSide::runningInstance, challenge), issueLaunchCode()};
}

bool hasSession(const LaunchAccess& access, const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (equalsIgnoringAsciiCase(name, "Cookie") && access.admitsCookieHeader(value)) return true;
  }
  return false;
}

std::filesystem::path launchSecretFile(const std::filesystem::path& stateFile) {
  return stateFile.parent_path() / "launch-secret";
}

Status writeLaunchSecret(const std::filesystem::path& file, std::string_view secret,
                         platform::FileOps& files) {
  TW_TRY(files.makeFolders(file.parent_path()));
  return platform::replaceFileWhole(files, file, secret);
}

Result<std::string> readLaunchSecret(const std::filesystem::path& file, platform::FileOps& files) {
  std::string text;
  TW_TRY_ASSIGN(auto outcome, files.readWhole(file, text));
  if (outcome == platform::ReadOutcome::missing) return Error("no launch secret was written");
  if (!isSecretText(text)) return Error("the launch secret file holds no secret");
  return text;
}

// Puts a mark of the state folder's path into the name, so programs with different state folders
// do not share a file in the run folder. The 8-byte mark becomes 16 hex digits, placed before the
// last dot: "run.log" becomes "run-", the digits, then ".log". The path text is hashed as given,
// so both starts must spell the folder alike.
Result<std::filesystem::path> runFolderFile(const std::filesystem::path& stateFile, std::string_view name) {
  TW_TRY_ASSIGN(auto folder, platform::privateRunFolder());
  const std::string where = stateFile.parent_path().string();
  std::array<unsigned char, 8> mark{};
  crypto_generichash(mark.data(), mark.size(), reinterpret_cast<const unsigned char*>(where.data()), where.size(),
                     nullptr, 0);
  std::string hex(2 * mark.size() + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), mark.data(), mark.size());
  hex.pop_back();
  const std::string file(name);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string::npos) return folder / (file + "-" + hex);
  return folder / (file.substr(0, dot) + "-" + hex + file.substr(dot));
}

// The run folder is the fallback when the secret cannot be written beside the state file. The
// status returned is that of the first write, so the caller sees a failure even when the spare
// copy was written.
Status keepLaunchSecret(const std::filesystem::path& stateFile, std::string_view secret, platform::FileOps& files) {
  auto spare = runFolderFile(stateFile, "launch-secret");
  Status kept = writeLaunchSecret(launchSecretFile(stateFile), secret, files);
  if (kept) {
    // A copy an earlier run left in the run folder would only be tried in
    // vain by the next second start.
    if (spare) (void)files.remove(*spare);
    return kept;
  }
  if (spare) (void)platform::replaceFileWhole(files, *spare, secret);
  return kept;
}

// Gives up to two candidates, the one beside the state file first. Missing or malformed files are
// skipped, so an empty list means that no usable secret was found.
std::vector<std::string> readLaunchSecrets(const std::filesystem::path& stateFile, platform::FileOps& files) {
  std::vector<std::string> secrets;
  if (auto secret = readLaunchSecret(launchSecretFile(stateFile), files)) secrets.push_back(*secret);
  if (auto spare = runFolderFile(stateFile, "launch-secret")) {
    if (auto secret = readLaunchSecret(*spare, files)) secrets.push_back(*secret);
  }
  return secrets;
}

}  // namespace tw
