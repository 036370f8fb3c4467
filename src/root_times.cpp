#include "root_times.h"

#include <algorithm>

#include "node.h"

namespace quorvine {

void RootTimes::opened(const Node& node) { marks_[&node] = Mark{opened_count_++, false, nullptr}; }

void RootTimes::finished(const Node& node) {
  // The workbooks still being scanned are the ancestors of `node` on the scan's path: it
  // reaches the first opened of those that its links reach, or that the files below them reach
  // (as far as they knew when they finished). Itself no longer counts: its links are attached.
  const Node* reach = nullptr;
  for (const NodeRef& ref : node.refs) {
    const Node* target = nullptr;
    if (const auto* direct = std::get_if<NodeRef::Direct>(&ref.value))
      target = direct->node.get();
    else if (const auto* cyclic = std::get_if<NodeRef::Cyclic>(&ref.value))
      target = cyclic->node.lock().get();
    const auto mark = target ? marks_.find(target) : marks_.end();
    // A file never opened (its workbook could not be read) has no links, now or later.
    if (mark == marks_.end()) continue;
    const Node* open = mark->second.finished ? open_reach_now(*target) : target;
    if (open != &node) reach = earlier(reach, open);
  }
  Mark& mark = marks_.at(&node);
  mark.finished = true;
  mark.open_reach = reach;
}

const Node* RootTimes::open_reach_now(const Node& node) {
  // A workbook recorded here that has finished since reaches, through the links now attached
  // to it, everything above it on the scan's path at that time and at most the workbooks
  // being scanned that it reaches itself: follow those records to one still being scanned.
  const Node* reach = marks_.at(&node).open_reach;
  while (reach != nullptr && marks_.at(reach).finished) reach = marks_.at(reach).open_reach;
  // Shortened on the way, so that no record is followed twice.
  for (const Node* step = &node; step != nullptr && step != reach;) {
    Mark& mark = marks_.at(step);
    step = std::exchange(mark.open_reach, reach);
  }
  return reach;
}

const Node* RootTimes::earlier(const Node* a, const Node* b) const {
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  return marks_.at(a).order <= marks_.at(b).order ? a : b;
}

void RootTimes::raise(Node& node, UtcDateTime time) {
  // Raises only add, so one that is not later than the time already there changes nothing,
  // gathered raises or not.
  if (time <= node.root_modif) return;
  const auto mark = marks_.find(&node);
  if (mark != marks_.end() && mark->second.finished && open_reach_now(node) == nullptr) {
    gathered_.emplace_back(&node, time);
    return;
  }
  Node::apply_root_mod(node, time);
}

void RootTimes::settle() {
  // From the latest time down: a file raised once is not later than any raise still to come.
  std::sort(gathered_.begin(), gathered_.end(),
            [](const auto& a, const auto& b) { return b.second < a.second; });
  for (const auto& [node, time] : gathered_) Node::apply_root_mod(*node, time);
  gathered_.clear();
  gathered_.shrink_to_fit();
}

}  // namespace quorvine
