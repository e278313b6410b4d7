#pragma once
// The public half of the release owner's Ed25519 key, 44 characters of
// standard Base64, set by the TRACKWELL_RELEASE_KEY build setting. It is the
// only thing in its object file, so a build for other keys can link its own.

#include <string_view>

namespace tw {

std::string_view releaseSigningKey();

}  // namespace tw
