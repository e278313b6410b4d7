#pragma once
// The backup file: a copy of the workspace that opens on any PC with its
// passphrase and nowhere else. A file is
//   header (98 bytes):
//     "TWBACKUP" | format version (2 bytes, little-endian)
//     | Argon2id ops limit (8) | memory limit in bytes (8) | salt (16)
//     | secretstream header (24)
//     | key check (16: BLAKE2b keyed with the key over the bytes before it)
//     | header checksum (16: BLAKE2b over the bytes before it)
//   then chunks, each a 4-byte little-endian length and that many bytes
//   sealed with XChaCha20-Poly1305 as one message of the stream:
//     the summary (small JSON: when, which version, what it holds), bound
//     to the header; then the content in chunks of kBackupChunkBytes, the
//     last one alone carrying the final tag.
// The checksum tells a damaged header from a wrong passphrase, which the
// key check then tells from damage in the chunks.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tw {

inline constexpr std::string_view kBackupMagic = "TWBACKUP";
inline constexpr std::uint16_t kBackupFormatVersion = 1;
inline constexpr std::size_t kBackupHeaderBytes = 98;
inline constexpr std::size_t kBackupChunkBytes = 1'048'576;
// The summary is a few numbers and a date.
inline constexpr std::size_t kMaxBackupSummaryBytes = 4096;
// Enough of a file to read its summary without the rest.
inline constexpr std::size_t kBackupSummaryReadBytes = kBackupHeaderBytes + 4 + kMaxBackupSummaryBytes + 17;

// What the key derivation costs here: Argon2id at these limits takes about
// a tenth of a second on an ordinary PC (bench/host measures it).
inline constexpr std::uint64_t kBackupOpsLimit = 3;
inline constexpr std::uint64_t kBackupMemLimitBytes = 64ull * 1'048'576;
// The most a file may ask for: more would let a crafted file stall the
// program or exhaust its memory.
inline constexpr std::uint64_t kMaxBackupOpsLimit = 16;
inline constexpr std::uint64_t kMaxBackupMemLimitBytes = 1024ull * 1'048'576;

inline constexpr std::size_t kMinPassphraseBytes = 8;
inline constexpr std::size_t kMaxPassphraseBytes = 1024;

inline constexpr std::string_view kNotABackupMessage = "This file is not a Trackwell backup.";
inline constexpr std::string_view kFutureBackupMessage =
    "This backup was made by a newer version of Trackwell. Update Trackwell to open it.";
inline constexpr std::string_view kDamagedBackupMessage =
    "This backup is damaged or incomplete, so nothing was restored from it.";
inline constexpr std::string_view kWrongPassphraseMessage = "That passphrase does not open this backup.";

// The derived key and what derived it.
struct BackupKey {
  std::string key;   // 32 bytes
  std::string salt;  // 16 bytes
  std::uint64_t opsLimit = kBackupOpsLimit;
  std::uint64_t memLimitBytes = kBackupMemLimitBytes;
  ~BackupKey();
  BackupKey() = default;
  BackupKey(const BackupKey&) = default;
  BackupKey& operator=(const BackupKey&) = default;
  BackupKey(BackupKey&&) = default;
  BackupKey& operator=(BackupKey&&) = default;
};

// Argon2id over the passphrase with a fresh salt and this program's limits.
Result<BackupKey> newBackupKey(std::string_view passphrase);
Result<BackupKey> deriveBackupKey(std::string_view passphrase, std::string_view salt, std::uint64_t opsLimit,
                                  std::uint64_t memLimitBytes);

// Told without opening the content; sealed like it.
struct BackupSummary {
  std::string created;  // RFC 3339, UTC
  std::string version;  // of the program that made it
  std::int64_t rev = 0;
  std::size_t songs = 0;
  std::size_t playlists = 0;
  std::size_t entries = 0;
};

// What a backup holds: the workspace and the acknowledged inbox ids. Never
// the account: its token stays on the PC it was issued to.
struct BackupContent {
  std::string state;  // compact wire form
  std::optional<std::vector<std::string>> acked;
  bool operator==(const BackupContent&) const = default;
};

struct OpenedBackup {
  BackupSummary summary;
  BackupContent content;
};

// The header's fields, checked but not yet opened with a key.
struct BackupHeader {
  std::string salt;
  std::uint64_t opsLimit = 0;
  std::uint64_t memLimitBytes = 0;
};

// Seals the backup and hands its bytes to `emit` in pieces of at most a
// chunk, so a large workspace is never sealed whole.
Status sealBackup(const BackupKey& key, const BackupSummary& summary, std::string_view state,
                  const std::optional<std::vector<std::string>>& acked,
                  const std::function<Status(std::string_view)>& emit);

// Errors (code damagedBackup unless said): kNotABackupMessage,
// kFutureBackupMessage, kDamagedBackupMessage; and with code
// wrongPassphrase, kWrongPassphraseMessage.
Result<BackupHeader> readBackupHeader(std::string_view fileStart);
// The summary from the start of a file (kBackupSummaryReadBytes suffice).
Result<BackupSummary> openBackupSummary(std::string_view fileStart, const BackupKey& key);
// Everything, every chunk checked; nothing is handed back from a file that
// fails anywhere.
Result<OpenedBackup> openBackup(std::string_view fileBytes, const BackupKey& key);
// The same with the passphrase, which derives the key the header names;
// the key comes back too, so the caller may keep it.
Result<std::pair<OpenedBackup, BackupKey>> openBackupWithPassphrase(std::string_view fileBytes,
                                                                     std::string_view passphrase);

}  // namespace tw
