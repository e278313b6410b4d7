#pragma once
// Which ids of an id-to-name map have their name in a text: the matching of
// inbox mails to songs and playlists.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/text/literal_set.h"

namespace tw {

// Names shorter than this many characters (code points), after trimming,
// are too common in ordinary text to name anything.
inline constexpr std::size_t kMinMatchedNameCharacters = 4;

// An id-to-name map prepared once for many texts. Each name is trimmed of
// white space and lower-cased; a name of 3 characters or fewer never occurs.
class NameOccurrences {
 public:
  // One entry per id; the caller has already let a later id replace an
  // earlier one.
  explicit NameOccurrences(std::vector<std::pair<std::string, std::string>> idsAndNames);

  // The ids whose name occurs in `lowerText` (already lower-cased) as a
  // plain substring, in no defined order; at most `limit` of them.
  std::vector<std::string_view> in(std::string_view lowerText,
                                   std::size_t limit = std::numeric_limits<std::size_t>::max()) const;

 private:
  std::vector<std::string> ids_;
  LiteralSet names_;
};

}  // namespace tw
