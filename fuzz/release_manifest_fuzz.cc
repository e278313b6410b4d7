// The release checks on arbitrary manifests: no input may crash them, and
// none may pass the signature check, since only the release owner's private
// key can make a manifest that does.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/update/release_manifest.h"

namespace {

// Splits the input at line feeds into the manifest's fields, in order.
tw::ReleaseManifest manifestOf(std::string_view input) {
  tw::ReleaseManifest manifest;
  std::string* fields[] = {&manifest.version, &manifest.url, &manifest.sha256, &manifest.signature,
                           &manifest.notes};
  for (std::string* field : fields) {
    const auto end = input.find('\n');
    field->assign(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  return manifest;
}

bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const tw::ReleaseManifest manifest = manifestOf(input);

  // A version that reads as numbers is three runs of digits and two dots.
  if (tw::numericVersion(manifest.version).ok()) {
    const auto first = manifest.version.find('.');
    const auto second = manifest.version.find('.', first + 1);
    const std::string_view version = manifest.version;
    if (first == std::string::npos || second == std::string::npos || !isDigits(version.substr(0, first)) ||
        !isDigits(version.substr(first + 1, second - first - 1)) || !isDigits(version.substr(second + 1))) {
      std::abort();
    }
  }
  (void)tw::newer(manifest.version);

  // An accepted address carries no query text, and no credentials or port
  // number in its authority (an "@" further on is only part of the path; a
  // ":" with no digits after it is the default port; a "?" or "#" with
  // nothing after it asks for the same file).
  if (tw::safeBinaryURL(manifest.url).ok()) {
    const std::string_view url = manifest.url;
    const std::string_view authority = url.substr(8, url.find('/', 8) - 8);
    const auto colon = authority.find(':');
    const auto query = url.find('?');
    const std::string_view afterQuery = query == std::string_view::npos ? "" : url.substr(query + 1);
    if ((!afterQuery.empty() && afterQuery != "#") || authority.find('@') != std::string_view::npos ||
        (colon != std::string_view::npos && colon + 1 != authority.size())) {
      std::abort();
    }
  }
  if (tw::decodeDigest(manifest.sha256) && manifest.sha256.size() != 64) std::abort();
  if (tw::verifyRelease(manifest).ok()) std::abort();
  return 0;
}
