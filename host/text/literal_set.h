#pragma once
// Finding which of many fixed strings occur in a text in one pass over the
// text (an Aho-Corasick automaton over bytes). Matching thousands of names
// against every inbox mail one name at a time costs millions of searches per
// poll; this costs one step per byte of text. RE2::Set does the same job but
// spends hundreds of milliseconds building its DFA for a few thousand names.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class LiteralSet {
 public:
  // Patterns may repeat; each index is reported on its own. An empty pattern
  // never matches.
  explicit LiteralSet(const std::vector<std::string>& patterns);

  // Calls onMatch once for every pattern index whose pattern occurs in text
  // as a plain byte substring, in no particular order; stops as soon as
  // onMatch answers false.
  void forEachMatch(std::string_view text, const std::function<bool(std::size_t)>& onMatch) const;

 private:
  struct Node {
    std::uint32_t firstEdge = 0;
    std::uint32_t edgeCount = 0;
    std::int32_t fail = 0;
    std::int32_t nextTerminal = -1;  // nearest node on the fail chain where a pattern ends
    std::int32_t distinct = -1;      // the distinct pattern ending here
  };
  struct Edge {
    unsigned char byte;
    std::int32_t child;
  };

  std::int32_t child(std::int32_t node, unsigned char byte) const;
  std::int32_t step(std::int32_t node, unsigned char byte) const;

  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  std::int32_t rootChildren_[256];
  // Pattern indices of each distinct pattern: indices_[indexBegin_[d]..indexBegin_[d+1]).
  std::vector<std::uint32_t> indexBegin_;
  std::vector<std::uint32_t> indices_;
};

}  // namespace tw
