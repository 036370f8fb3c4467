// Raises of root times met during a scan, applied without walking a long chain again for every
// newer workbook that links to its head.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "date_time.h"

namespace quorvine {

struct Node;

// A raise (`Node::apply_root_mod`) reaches a different set of files depending on when it is
// applied only through workbooks still being scanned: their links are not attached yet, so a
// raise stops at them. A raise onto a finished part of the graph that can reach no such
// workbook, then or ever, is gathered instead; gathered raises commute, and applied from the
// latest time down each file is raised at most once. Every other raise is applied at once.
class RootTimes {
 public:
  // `node` is registered and its links are about to be followed.
  void opened(const Node& node);
  // `node`'s links are attached (`refs` assigned).
  void finished(const Node& node);
  // Raises the root time of `node` and of everything reachable from it to `time`, now or when
  // `settle` is called, with the same result.
  void raise(Node& node, UtcDateTime time);
  // Applies every gathered raise; the root times are final after it.
  void settle();

 private:
  struct Mark {
    std::uint64_t order = 0;  // when the node was opened: a node opens after its ancestors
    bool finished = false;
    // Of the workbooks still being scanned when the node finished, the first opened that the
    // node can reach through links; none when it reaches none.
    const Node* open_reach = nullptr;
  };
  // The first opened workbook still being scanned that `node` (finished) can reach now.
  const Node* open_reach_now(const Node& node);
  // The earlier opened of two workbooks being scanned (either may be none).
  const Node* earlier(const Node* a, const Node* b) const;

  std::unordered_map<const Node*, Mark> marks_;
  std::vector<std::pair<Node*, UtcDateTime>> gathered_;
  std::uint64_t opened_count_ = 0;
};

}  // namespace quorvine
