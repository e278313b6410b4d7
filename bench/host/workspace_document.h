#pragma once
// A workspace document shaped like the page's own: songs with their story,
// a research database of playlists with notes, and tracker entries. The
// same seed always gives the same bytes, so runs compare.

#include <cstddef>
#include <string>

namespace tw::bench {

// Compact JSON of a workspace that is at most `maxBytes` long and within a
// few records of it, and that stays within the server's count limits.
std::string workspaceDocument(std::size_t maxBytes);

}  // namespace tw::bench
