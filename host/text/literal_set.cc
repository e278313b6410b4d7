#include "host/text/literal_set.h"

#include <algorithm>
#include <deque>
#include <numeric>

namespace tw {
namespace {

struct PendingNode {
  std::int32_t node;
  std::size_t begin;  // range of sorted distinct patterns below this node
  std::size_t end;
  std::size_t depth;
};

}  // namespace

LiteralSet::LiteralSet(const std::vector<std::string>& patterns) {
  // Distinct non-empty patterns in byte order, each with the indices that
  // share it; sorted order lets the trie be laid out breadth first with
  // every node's edges side by side.
  std::vector<std::uint32_t> order;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (!patterns[i].empty()) order.push_back(static_cast<std::uint32_t>(i));
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return patterns[a] < patterns[b]; });
  std::vector<std::string_view> distinct;
  for (std::uint32_t index : order) {
    if (distinct.empty() || distinct.back() != patterns[index]) {
      distinct.emplace_back(patterns[index]);
      indexBegin_.push_back(static_cast<std::uint32_t>(indices_.size()));
    }
    indices_.push_back(index);
  }
  indexBegin_.push_back(static_cast<std::uint32_t>(indices_.size()));

  nodes_.emplace_back();
  std::deque<PendingNode> pending{{0, 0, distinct.size(), 0}};
  while (!pending.empty()) {
    const PendingNode at = pending.front();
    pending.pop_front();
    std::size_t i = at.begin;
    // The shortest pattern of the range sorts first; it may end right here.
    if (i < at.end && distinct[i].size() == at.depth) nodes_[at.node].distinct = static_cast<std::int32_t>(i++);
    nodes_[at.node].firstEdge = static_cast<std::uint32_t>(edges_.size());
    while (i < at.end) {
      const unsigned char byte = static_cast<unsigned char>(distinct[i][at.depth]);
      std::size_t groupEnd = i + 1;
      while (groupEnd < at.end && static_cast<unsigned char>(distinct[groupEnd][at.depth]) == byte) ++groupEnd;
      const auto childNode = static_cast<std::int32_t>(nodes_.size());
      nodes_.emplace_back();
      edges_.push_back({byte, childNode});
      pending.push_back({childNode, i, groupEnd, at.depth + 1});
      i = groupEnd;
    }
    nodes_[at.node].edgeCount = static_cast<std::uint32_t>(edges_.size()) - nodes_[at.node].firstEdge;
  }

  std::fill(std::begin(rootChildren_), std::end(rootChildren_), 0);
  for (std::uint32_t e = 0; e < nodes_[0].edgeCount; ++e) rootChildren_[edges_[e].byte] = edges_[e].child;

  // Node numbers are breadth first, so a node's fail target (always
  // shallower) is final before its children need it.
  for (std::size_t node = 0; node < nodes_.size(); ++node) {
    const Node current = nodes_[node];
    for (std::uint32_t e = current.firstEdge; e < current.firstEdge + current.edgeCount; ++e) {
      Node& next = nodes_[edges_[e].child];
      next.fail = node == 0 ? 0 : step(current.fail, edges_[e].byte);
      const Node& fail = nodes_[next.fail];
      next.nextTerminal = fail.distinct >= 0 ? next.fail : fail.nextTerminal;
    }
  }
}

std::int32_t LiteralSet::child(std::int32_t node, unsigned char byte) const {
  if (node == 0) return rootChildren_[byte] != 0 ? rootChildren_[byte] : -1;
  const Node& current = nodes_[node];
  const Edge* first = edges_.data() + current.firstEdge;
  const Edge* last = first + current.edgeCount;
  for (const Edge* edge = first; edge != last; ++edge) {
    if (edge->byte == byte) return edge->child;
  }
  return -1;
}

std::int32_t LiteralSet::step(std::int32_t node, unsigned char byte) const {
  for (;;) {
    const std::int32_t next = child(node, byte);
    if (next >= 0) return next;
    if (node == 0) return 0;
    node = nodes_[node].fail;
  }
}

void LiteralSet::forEachMatch(std::string_view text, const std::function<bool(std::size_t)>& onMatch) const {
  if (indices_.empty()) return;
  std::vector<bool> reported;  // per distinct pattern, made on the first match
  std::int32_t state = 0;
  for (const char c : text) {
    state = step(state, static_cast<unsigned char>(c));
    std::int32_t hit = nodes_[state].distinct >= 0 ? state : nodes_[state].nextTerminal;
    for (; hit >= 0; hit = nodes_[hit].nextTerminal) {
      const auto d = static_cast<std::size_t>(nodes_[hit].distinct);
      if (reported.empty()) reported.assign(indexBegin_.size(), false);
      if (reported[d]) continue;
      reported[d] = true;
      for (std::uint32_t k = indexBegin_[d]; k < indexBegin_[d + 1]; ++k) {
        if (!onMatch(indices_[k])) return;
      }
    }
  }
}

}  // namespace tw
