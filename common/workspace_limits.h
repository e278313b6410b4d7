#pragma once
// How large the artist's workspace may grow, and every size limit that
// follows from it. The save limit, the server's largest request body, the
// stored record and the protection step all derive from the one figure
// below, so they can never disagree.

#include <cstddef>

namespace tw {

// The largest workspace of ordinary use within the page's own count limits
// (500 songs, 7,000 playlists, 15,000 entries each with a pitch of about
// 1,000 characters, the follower histories at their cap) is about 26 MiB;
// this leaves half as much again for longer texts.
inline constexpr std::size_t kMaxWorkspaceBytes = 40 * 1'048'576;

// The stored record holds the workspace beside the account and up to 3,000
// acknowledged inbox ids of at most 160 bytes each, under 3 MiB even with
// every character escaped.
inline constexpr std::size_t kRecordRoomBytes = 4 * 1'048'576;
inline constexpr std::size_t kMaxRecordBytes = kMaxWorkspaceBytes + kRecordRoomBytes;

// What sealing adds to the bytes it protects (a header, a sealed key, a tag
// per chunk) stays far below this on either system.
inline constexpr std::size_t kProtectionOverheadBytes = 1'048'576;
// The protection step never handles more than a sealed record.
inline constexpr std::size_t kMaxProtectedBytes = kMaxRecordBytes + kProtectionOverheadBytes;

}  // namespace tw
