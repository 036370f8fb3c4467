#include "node.h"

#include <utility>

#include "control_escape.h"
#include "link_report.h"
#include "link_resolution.h"
#include "workbook_reader/text.h"

namespace quorvine {
namespace {

// A node whose links are being followed: the scan's explicit stack holds one per level, so a
// chain of any length needs no call stack.
struct PendingNode {
  std::shared_ptr<Node> node;
  std::vector<Link> links;
  std::size_t next = 0;
  std::vector<NodeRef> refs;
  UtcDateTime inherited_by_links;  // root_modif when the node was made
};

// A scan's first steps end in a finished link (a file met before) or a new node to follow.
using FirstSteps = std::variant<NodeRef, PendingNode>;

Failure system_failure(const platform::IoError& error) { return Failure{error.display(), {}}; }

// Registers the file at `path` (or finds it registered) and reads its links.
std::expected<FirstSteps, Failure> begin_scan(const std::string& path, TreeBuilder& builder,
                                              std::optional<UtcDateTime> inherited) {
  auto file = platform::canonical_file(path);
  if (!file) return std::unexpected(system_failure(file.error()));
  // A path that leads to a name with no Unicode form (through a symbolic link) could not be
  // written into the document: the file is not scanned, and a link to it is Broken.
  if (!workbook_reader::is_valid_utf8(file->path))
    return std::unexpected(Failure{"The file's canonical path is not valid Unicode", {}});
  if (auto known = builder.nodes.find(file->id); known != builder.nodes.end()) {
    if (inherited) builder.root_times.raise(*known->second, *inherited);
    return NodeRef{NodeRef::Cyclic{known->second}};
  }
  if (builder.verbose)
    platform::write_stdout("scanning: " + escape_control_characters(path_text(file->path)) + "\n");

  // The identity alone decides a file met before; only a new file is opened for its facts.
  auto facts = platform::file_facts(file->path);
  if (!facts) return std::unexpected(system_failure(facts.error()));
  const UtcDateTime modif = facts->modif;
  const UtcDateTime root_modif = inherited ? std::max(*inherited, modif) : modif;

  // Registered before its links are followed, so that a link back to it finds it.
  auto node = std::make_shared<Node>(
      Node{std::move(file->path), std::move(facts->owner), {}, modif, root_modif});
  builder.nodes.emplace(file->id, node);
  builder.progress.workbook_read();
  auto links = get_excel_refs(node->path, std::move(facts->contents));
  if (!links) return std::unexpected(std::move(links.error()));
  builder.root_times.opened(*node);
  return PendingNode{std::move(node), std::move(*links), 0, {}, root_modif};
}

void add_to_report(TreeBuilder& builder, const PendingNode& parent, const Link& link,
                   const NodeRef& ref, std::string_view reason = {}) {
  if (builder.report) builder.report->add(parent.node->path, link.text, ref, reason);
}

// A link whose `path` cannot be scanned: its diagnostic line, its row and its Broken entry.
void add_broken_link(PendingNode& parent, TreeBuilder& builder, const Link& link,
                     const std::string& path, const Failure& failure) {
  builder.progress.link_broken();
  builder.progress.clear();
  platform::write_stdout("Error: " + escape_control_characters(failure.message) + " @ " +
                         escape_control_characters(path_text(path)) + "\n");
  NodeRef broken{NodeRef::Broken{path}};
  add_to_report(builder, parent, link, broken, broken_reason(failure));
  parent.refs.push_back(std::move(broken));
}

// Follows one link of `parent`: appends the link's entry, or returns a new node to descend into.
std::optional<PendingNode> follow_link(PendingNode& parent, TreeBuilder& builder) {
  const Link& link = parent.links[parent.next++];
  builder.progress.link_followed();
  if (!link.path) {
    add_broken_link(parent, builder, link, link.path.error().text,
                    Failure{"The link names no file path", {}});
    return std::nullopt;
  }
  auto steps = begin_scan(*link.path, builder, parent.inherited_by_links);
  if (!steps) {
    add_broken_link(parent, builder, link, *link.path, steps.error());
    return std::nullopt;
  }
  if (auto* done = std::get_if<NodeRef>(&*steps)) {
    add_to_report(builder, parent, link, *done);
    parent.refs.push_back(std::move(*done));
    return std::nullopt;
  }
  auto& child = std::get<PendingNode>(*steps);
  add_to_report(builder, parent, link, NodeRef{NodeRef::Direct{child.node}});
  return std::move(child);
}

}  // namespace

TreeBuilder::~TreeBuilder() {
  for (auto& [identity, node] : nodes) node->refs.clear();
}

std::expected<NodeRef, Failure> Node::scan_with_builder(const std::string& path,
                                                        TreeBuilder& builder,
                                                        std::optional<UtcDateTime> inherited) {
  auto steps = begin_scan(path, builder, inherited);
  if (!steps) return std::unexpected(std::move(steps.error()));
  if (auto* done = std::get_if<NodeRef>(&*steps)) return std::move(*done);

  std::vector<PendingNode> stack;
  stack.push_back(std::move(std::get<PendingNode>(*steps)));
  for (;;) {
    PendingNode& top = stack.back();
    if (top.next < top.links.size()) {
      if (auto child = follow_link(top, builder)) stack.push_back(std::move(*child));
      continue;
    }
    top.node->refs = std::move(top.refs);
    builder.root_times.finished(*top.node);
    NodeRef finished{NodeRef::Direct{std::move(top.node)}};
    stack.pop_back();
    if (stack.empty()) return finished;
    stack.back().refs.push_back(std::move(finished));
  }
}

void Node::apply_root_mod(Node& node, UtcDateTime time) {
  // A node is raised before its links are visited, so a cycle stops at a node already raised.
  std::vector<Node*> stack{&node};
  while (!stack.empty()) {
    Node* current = stack.back();
    stack.pop_back();
    if (time <= current->root_modif) continue;
    current->root_modif = time;
    for (const NodeRef& ref : current->refs) {
      if (const auto* direct = std::get_if<NodeRef::Direct>(&ref.value))
        stack.push_back(direct->node.get());
      else if (const auto* cyclic = std::get_if<NodeRef::Cyclic>(&ref.value))
        if (auto target = cyclic->node.lock()) stack.push_back(target.get());
    }
  }
}

bool Node::contains(const Node& node, const std::string& path) {
  bool found = false;
  visit_tree(node, [&](const Node& member) { return !(found = member.path == path); });
  return found;
}

void Node::visit_tree(const Node& node, const std::function<bool(const Node&)>& visit) {
  std::vector<const Node*> stack{&node};
  while (!stack.empty()) {
    const Node* current = stack.back();
    stack.pop_back();
    if (!visit(*current)) return;
    for (const NodeRef& ref : current->refs)
      if (const auto* direct = std::get_if<NodeRef::Direct>(&ref.value))
        stack.push_back(direct->node.get());
  }
}

std::string path_text(const std::string& path) {
  return workbook_reader::is_valid_utf8(path) ? path : "?";
}

}  // namespace quorvine
