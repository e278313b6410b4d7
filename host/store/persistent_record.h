#pragma once
// Everything the program remembers between runs, and its stored JSON form.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tw {

struct AccountInfo {
  std::string endpoint;
  std::string token;
  std::string alias;
  bool operator==(const AccountInfo&) const = default;
};

// An account is connected once the service has issued its token.
inline bool isConnected(const AccountInfo& account) { return !account.token.empty(); }

// How backups are made, once the artist set them up: the folder (UTF-8)
// and the key derived from the passphrase with its salt and limits, so a
// backup needs no passphrase. The passphrase itself is never kept.
struct BackupSettings {
  std::string folder;
  std::string key;   // 32 bytes
  std::string salt;  // 16 bytes
  std::uint64_t opsLimit = 0;
  std::uint64_t memLimitBytes = 0;
  bool operator==(const BackupSettings&) const = default;
};

struct PersistentRecord {
  // The workspace state in compact wire form; "null" when none was stored.
  std::string state = "null";
  std::int64_t rev = 0;
  AccountInfo account;
  // Acknowledged inbox event ids; nullopt is written as null.
  std::optional<std::vector<std::string>> acked;
  // Written only once set up, so a record without backups keeps its form.
  std::optional<BackupSettings> backup;
  bool operator==(const PersistentRecord&) const = default;
};

// The stored form in three pieces: what comes before the workspace, the
// workspace where it lies in the record, and what follows. A save seals
// them one after the other and never joins them.
struct RecordPieces {
  std::string head;
  std::string_view state;
  std::string tail;
  std::size_t size() const { return head.size() + state.size() + tail.size(); }
  std::array<std::string_view, 3> views() const { return {head, state, tail}; }
};

// {"state":…,"rev":…,"account":{"endpoint":…,"token":…,"alias":…},"acked":…}
// in that order, every key present; then "backup" once backups are set up.
RecordPieces recordPieces(const PersistentRecord& record);
// The same for the record with another state and revision.
RecordPieces recordPieces(const PersistentRecord& record, std::string_view state, std::int64_t rev);
std::string encodeRecord(const PersistentRecord& record);

// Unknown keys are ignored, keys match without regard to letter case when no
// exact match exists, and a value of the wrong type is an error.
Result<PersistentRecord> parseRecord(std::string_view json);

}  // namespace tw
