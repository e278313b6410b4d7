#pragma once
// The state saves applied last, each by the identity the page gave it, with
// the revision it made. A save sent again because its answer was lost on
// the way is answered with that revision; without this it would meet the
// revision conflict its own success caused.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tw {

// The header that carries a save's identity: the page makes a new one for
// every save and sends it again, with the same body, only when it retries.
inline constexpr std::string_view kSaveIdHeader = "X-Trackwell-Save";
// An identity is 16 to 64 ASCII letters, digits, "-" or "_": room for 128
// random bits however the page writes them.
inline constexpr std::size_t kMinSaveIdBytes = 16;
inline constexpr std::size_t kMaxSaveIdBytes = 64;
// A page retries one save at a time; a few more cover several tabs and
// windows retrying at once.
inline constexpr std::size_t kRememberedSaves = 16;

bool isSaveId(std::string_view id);

class AppliedSaves {
 public:
  // The revision the save with this identity made, when it is remembered.
  std::optional<std::int64_t> revisionOf(std::string_view id) const;
  // Remembers an applied save; past the bound the oldest is forgotten.
  void remember(std::string_view id, std::int64_t rev);

 private:
  std::deque<std::pair<std::string, std::int64_t>> saves_;
};

}  // namespace tw
