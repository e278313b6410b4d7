/*
 * Checks the form of save identities and keeps a first-in, first-out list pairing each with its
 * revision, searched from the oldest end.
 */
#include "host/api/applied_saves.h"

#include <algorithm>

namespace tw {

bool isSaveId(std::string_view id) {
  return id.size() >= kMinSaveIdBytes && id.size() <= kMaxSaveIdBytes &&
         std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

std::optional<std::int64_t> AppliedSaves::revisionOf(std::string_view id) const {
  for (const auto& [known, rev] : saves_) {
    if (known == id) return rev;
  }
  return std::nullopt;
}

void AppliedSaves::remember(std::string_view id, std::int64_t rev) {
  saves_.emplace_back(id, rev);
  // With 16 held, a seventeenth is appended first, then the front one, the oldest, drops out.
  if (saves_.size() > kRememberedSaves) saves_.pop_front();
}

}  // namespace tw
