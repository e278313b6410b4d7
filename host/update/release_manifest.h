#pragma once
// The release manifest that the online service publishes, and the checks a
// release must pass before anything of it is downloaded or installed.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/https_transport.h"

namespace tw {

struct ReleaseManifest {
  std::string version;
  std::string url;
  std::string sha256;     // 64 hexadecimal characters, either case
  std::string signature;  // Ed25519, standard Base64
  std::string notes;      // not signed: shown to the artist only
};

inline constexpr std::string_view kUpdatePath = "/v1/update";
inline constexpr std::size_t kMaxVersionPartDigits = 6;

inline constexpr std::string_view kNotConnectedForUpdates = "Connect the Trackwell online service to check updates";
inline constexpr std::string_view kNoUpdatePublished = "No update has been published";
inline constexpr std::string_view kInvalidReleaseVersion = "Invalid release version";
inline constexpr std::string_view kNoNewerRelease = "No newer release";
inline constexpr std::string_view kReleaseUrlNotPlain = "Release URL must be HTTPS with no credentials, port, or query";
inline constexpr std::string_view kReleaseHostNotPublic = "Release URL host not public";
inline constexpr std::string_view kReleaseNotExecutable = "Release must be an executable";
inline constexpr std::string_view kInvalidReleaseDigest = "Invalid release SHA-256";
inline constexpr std::string_view kInvalidReleaseKey = "Invalid application release key";
inline constexpr std::string_view kInvalidReleaseSignature = "Release signature was not valid";

using VersionNumbers = std::array<std::uint32_t, 3>;

// Three parts of 1 to 6 ASCII digits joined by "."; else "Invalid release version".
Result<VersionNumbers> numericVersion(std::string_view version);

// Whether `version` is a valid version above the one this build reports.
bool newer(std::string_view version);

// The bytes the release owner signs: version, LF, url, LF, sha256, exactly
// as they stand in the manifest.
std::string signedMessage(const ReleaseManifest& manifest);

// Every check in its order; the first failure's error.
Status verifyRelease(const ReleaseManifest& manifest);
// The same checks under another public key (Base64), for the publishing
// tool's self-check.
Status verifyReleaseWithKey(const ReleaseManifest& manifest, std::string_view publicKeyBase64);

// The address rules of a release download.
Status safeBinaryURL(std::string_view url);

// The 32 bytes of a 64-character hexadecimal digest, or nothing.
std::optional<std::array<unsigned char, 32>> decodeDigest(std::string_view hex);

// Asks the service for the manifest. Success means: not newer than this
// build, or newer and fully verified.
Result<ReleaseManifest> latest(platform::HttpsTransport& client, std::string_view serviceAddress);

}  // namespace tw
