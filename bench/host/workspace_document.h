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

// The largest workspace an artist builds in ordinary use within the page's
// own count limits: every song, playlist and entry the page allows, texts
// of ordinary length, a pitch of about 1,000 characters on every entry, a
// full review queue and the follower histories at the page's cap on figures.
std::string largestWorkspaceDocument();

}  // namespace tw::bench
