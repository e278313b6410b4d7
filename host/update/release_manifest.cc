/*
 * Fetches the release manifest from the service and decides whether the release it names may be
 * installed. latest reads the JSON fields, checks the version and passes a newer release to
 * verifyRelease, which supplies the built-in key to verifyReleaseWithKey. That function checks
 * version, address and digest text before the signature, so the signed fields are already known to
 * be well formed when the message is put together. The address check splits the text into parts
 * first and then judges scheme, host and path separately. No state is shared between calls, and
 * each failure comes back as a fixed error text.
 */
#include "host/update/release_manifest.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "common/ascii_text.h"
#include "common/version.h"
#include "host/service/service_client.h"
#include "host/update/release_key.h"
#include "wire/json_fields.h"

namespace tw {
namespace {

constexpr std::size_t kDigestHexChars = 64;
constexpr std::size_t kDigestBytes = 32;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Callers check isHexDigit first; other characters would give a meaningless number, such as 16 for
// 'G'.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// An address split by the generic syntax of RFC 3986.
struct AddressParts {
  std::string scheme;  // lower case
  bool hasAuthority = false;
  bool hasUserInfo = false;
  std::string host;  // without brackets
  bool hasPort = false;
  std::string path;  // percent-escapes decoded
  bool hasQuery = false;
  std::string query;
  std::string fragment;
};

// Characters RFC 3986 allows unescaped somewhere in an address; anything else
// (blanks, controls, non-ASCII, quotes) makes the text no address.
bool isAddressCharacter(char c) {
  if (isAlpha(c) || isDigit(c)) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// Gives no value when an escape is cut short or not hexadecimal. "%2e" becomes '.', since 2 * 16 +
// 14 is 46; in "a%4" the escape at index 1 needs index 3, which is past the end.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return std::nullopt;
    out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    i += 2;
  }
  return out;
}

std::optional<AddressParts> parseAddress(std::string_view text) {
  if (!std::all_of(text.begin(), text.end(), isAddressCharacter)) return std::nullopt;
  AddressParts parts;
  const auto colon = text.find(':');
  // Empty text has no colon and leaves here before text[0] is read.
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(),
                   [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; })) {
    return std::nullopt;
  }
  parts.scheme = asciiLowered(scheme);
  std::string_view rest = text.substr(colon + 1);

  // The fragment is cut off before the query is looked for, because a '?' after '#' belongs to the
  // fragment.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    parts.hasQuery = true;
    parts.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    parts.hasAuthority = true;
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    // Without a slash the count is npos, so the authority takes all that remains and the path
    // stays empty.
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last '@' ends the user part, so "a@b@host" gives the host "host".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      parts.hasUserInfo = true;
      authority = authority.substr(at + 1);
    }
    std::string_view afterHost;
    // A bracketed host is taken whole up to ']', since the colons inside an IPv6 address would
    // otherwise be read as the start of a port.
    if (authority.starts_with('[')) {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      parts.host = std::string(authority.substr(1, close - 1));
      afterHost = authority.substr(close + 1);
    } else {
      const auto portColon = authority.find(':');
      parts.host = std::string(authority.substr(0, portColon));
      if (portColon != std::string_view::npos) afterHost = authority.substr(portColon);
      // A name holds no escapes, brackets or delimiters of its own.
      if (parts.host.find_first_of("%[]") != std::string::npos) return std::nullopt;
    }
    if (!afterHost.empty()) {
      if (afterHost.front() != ':') return std::nullopt;
      const std::string_view port = afterHost.substr(1);
      if (!std::all_of(port.begin(), port.end(), isDigit)) return std::nullopt;
      parts.hasPort = !port.empty();
    }
  }
  // Only the path is kept decoded. Query and fragment are decoded just to reject broken escapes
  // and stay stored as written.
  auto path = percentDecoded(rest);
  if (!path || !percentDecoded(parts.query) || !percentDecoded(parts.fragment)) return std::nullopt;
  parts.path = std::move(*path);
  return parts;
}

// Four decimal parts from 0 to 255 without leading zeros.
bool isIPv4Literal(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const auto dot = host.find('.', start);
    const std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit)) return false;
    if (part.size() > 1 && part[0] == '0') return false;
    // The part has at most three digits by now, so stoi can neither throw nor overflow.
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// Name resolvers read a name whose last label is a number (127.1, 0x7f.1,
// 2130706433.) as an IPv4 address, whatever the other labels hold; no public
// name ends in one.
bool endsInNumber(std::string_view host) {
  // Only the label after the last dot counts: "127.1" gives "1" and "0x7f.1" gives "1" as well.
  // The hexadecimal test looks for a lower-case "0x", so the host must be lowered beforehand.
  const auto dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), isDigit)) return true;
  return last.size() > 2 && last.starts_with("0x") && std::all_of(last.begin() + 2, last.end(), isHexDigit);
}

// Expects a lower-case host, as the comparisons are exact. The suffixes include their dot, so
// "printer.local" is caught but "mylocal.example" is not. A name without a dot, such as
// "intranet", is refused at the end because it can only resolve locally.
bool isNonPublicHost(std::string host) {
  // "localhost." names the same host as "localhost": the final dot of a fully
  // qualified name is left out before the name is judged.
  if (host.ends_with('.')) host.pop_back();
  if (isIPv4Literal(host) || endsInNumber(host)) return true;
  if (host.find(':') != std::string::npos) return true;  // IPv6, with or without zone
  if (host == "localhost") return true;
  for (std::string_view suffix : {".localhost", ".local", ".internal"}) {
    if (host.ends_with(suffix)) return true;
  }
  return host.find('.') == std::string::npos;
}

// Characters in `ignored` are skipped; null means that none are. The buffer is rounded up: 88
// characters give 22 * 3 + 3 = 69 bytes of room for a 64-byte signature, and the vector is then
// cut to the decoded length.
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text, const char* ignored) {
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), ignored, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  // Anything the decoder left unread is not Base64.
  if (end != text.data() + text.size()) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The handlers write straight into the caller's manifest, so a failure midway can leave it partly
// filled.
Status readManifest(wire::JsonCursor& cursor, ReleaseManifest& manifest) {
  return readObjectFields(
      cursor, {
                  {"version", [&](wire::JsonCursor& c) { return readTextOrNull(c, manifest.version); }},
                  {"url", [&](wire::JsonCursor& c) { return readTextOrNull(c, manifest.url); }},
                  {"sha256", [&](wire::JsonCursor& c) { return readTextOrNull(c, manifest.sha256); }},
                  {"signature", [&](wire::JsonCursor& c) { return readTextOrNull(c, manifest.signature); }},
                  {"notes", [&](wire::JsonCursor& c) { return readTextOrNull(c, manifest.notes); }},
              });
}

}  // namespace

Result<VersionNumbers> numericVersion(std::string_view version) {
  const Error invalid{std::string(kInvalidReleaseVersion)};
  VersionNumbers numbers{};
  std::size_t start = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto dot = version.find('.', start);
    const bool last = i + 1 == numbers.size();
    if (last != (dot == std::string_view::npos)) return invalid;
    const std::string_view part = version.substr(start, last ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > kMaxVersionPartDigits || !std::all_of(part.begin(), part.end(), isDigit)) {
      return invalid;
    }
    std::uint32_t value = 0;
    // Six digits reach at most 999999, so the value fits in 32 bits.
    for (char c : part) value = value * 10 + static_cast<std::uint32_t>(c - '0');
    numbers[i] = value;
    // After the third part dot is npos and this wraps to 0, but the loop ends before start is used
    // again.
    start = dot + 1;
  }
  return numbers;
}

// The arrays compare part by part as numbers, so 1.10.0 is above 1.9.9. An invalid version on
// either side gives false, so callers that need to tell malformed from old must call
// numericVersion themselves.
bool newer(std::string_view version) {
  auto candidate = numericVersion(version);
  auto current = numericVersion(kProductVersion);
  if (!candidate || !current) return false;
  return *candidate > *current;
}

// The fields go in unchanged: even a change of letter case in the digest would break the
// signature. Once the earlier checks have passed, none of the three can hold a line feed, so the
// message can be split in only one way.
std::string signedMessage(const ReleaseManifest& manifest) {
  return manifest.version + "\n" + manifest.url + "\n" + manifest.sha256;
}

std::optional<std::array<unsigned char, 32>> decodeDigest(std::string_view hex) {
  if (hex.size() != kDigestHexChars || !std::all_of(hex.begin(), hex.end(), isHexDigit)) return std::nullopt;
  std::array<unsigned char, kDigestBytes> digest{};
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_hex2bin(digest.data(), digest.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0 ||
      length != kDigestBytes || end != hex.data() + hex.size()) {
    return std::nullopt;
  }
  return digest;
}

// The host is lowered before it is judged, and the path is tested after decoding, so "/Setup.EXE"
// and "/setup%2Eexe" both pass the ending rule.
Status safeBinaryURL(std::string_view url) {
  const auto parts = parseAddress(url);
  if (!parts || parts->scheme != "https" || !parts->hasAuthority || parts->host.empty() || parts->hasUserInfo ||
      !parts->fragment.empty() || !parts->query.empty() || parts->hasPort) {
    return Error(std::string(kReleaseUrlNotPlain));
  }
  if (isNonPublicHost(asciiLowered(parts->host))) return Error(std::string(kReleaseHostNotPublic));
  if (parts->path.empty() || !asciiLowered(parts->path).ends_with(".exe")) {
    return Error(std::string(kReleaseNotExecutable));
  }
  return {};
}

Status verifyReleaseWithKey(const ReleaseManifest& manifest, std::string_view publicKeyBase64) {
  if (!newer(manifest.version)) return Error(std::string(kNoNewerRelease));
  TW_TRY(safeBinaryURL(manifest.url));
  if (!decodeDigest(manifest.sha256)) return Error(std::string(kInvalidReleaseDigest));

  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return Error("cannot start libsodium");
  // The key allows no line breaks. Its length must be checked because the verify call reads a
  // fixed number of bytes through the pointer; the same holds for the signature below.
  const auto key = decodeBase64(publicKeyBase64, nullptr);
  if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) return Error(std::string(kInvalidReleaseKey));

  // Line breaks inside the signature are how some tools wrap Base64.
  const auto signature = decodeBase64(manifest.signature, "\r\n");
  if (!signature || signature->size() != crypto_sign_BYTES) return Error(std::string(kInvalidReleaseSignature));
  const std::string message = signedMessage(manifest);
  if (crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), key->data()) != 0) {
    return Error(std::string(kInvalidReleaseSignature));
  }
  return {};
}

Status verifyRelease(const ReleaseManifest& manifest) {
  return verifyReleaseWithKey(manifest, releaseSigningKey());
}

// A successful result does not by itself mean that the release was verified: a manifest that is
// not newer is returned with its address, digest and signature unchecked. Callers must ask newer
// before they use those fields.
Result<ReleaseManifest> latest(platform::HttpsTransport& client, std::string_view serviceAddress) {
  // Only the address matters: the manifest is public and no token is sent.
  if (serviceAddress.empty()) return Error(std::string(kNotConnectedForUpdates));
  ReleaseManifest manifest;
  TW_TRY(remote(client, serviceAddress, kUpdatePath, std::nullopt, "",
                [&](wire::JsonCursor& cursor) { return readManifest(cursor, manifest); }));
  if (manifest.version.empty()) return Error(std::string(kNoUpdatePublished));
  // Reports a malformed version as an error; newer alone would return false and let it pass as an
  // old release.
  TW_TRY(numericVersion(manifest.version));
  if (newer(manifest.version)) TW_TRY(verifyRelease(manifest));
  return manifest;
}

}  // namespace tw
