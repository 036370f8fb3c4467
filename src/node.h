// The link tree: one node per file reached in a run, and the depth-first scan that builds it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "date_time.h"
#include "failure.h"
#include "platform/platform.h"
#include "progress_line.h"
#include "root_times.h"

namespace quorvine {

struct Node;
class LinkReport;

// A link from a workbook (or the top of a tree) to a file.
struct NodeRef {
  // The file's first arrival in the run, owning its node.
  struct Direct {
    std::shared_ptr<Node> node;
  };
  // A file reached before: a cycle, a file shared by two workbooks, or one from an earlier tree.
  struct Cyclic {
    std::weak_ptr<Node> node;
  };
  // A file that could not be scanned, with the path as it was requested.
  struct Broken {
    std::string path;
  };
  std::variant<Direct, Cyclic, Broken> value;
};

// Shared state of one run: every file registered so far, by identity.
struct TreeBuilder {
  explicit TreeBuilder(bool verbose_flag) : verbose(verbose_flag) {}
  // Unlinks every node before releasing it, so that a long chain is not torn down by one
  // destructor calling the next.
  ~TreeBuilder();
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  std::unordered_map<platform::FileId, std::shared_ptr<Node>, platform::FileIdHash> nodes;
  bool verbose;
  // Told of every workbook read and link followed, and cleared before a diagnostic line.
  ProgressLine progress;
  // The raises of root times made by links to files met before; `root_times.settle()` makes
  // every `root_modif` final once the scans are done.
  RootTimes root_times;
  // Given a row for every link as the scan meets it, when the run writes a link report.
  LinkReport* report = nullptr;
};

struct Node {
  std::string path;  // canonical path, as the file was first reached
  std::string owner;
  std::vector<NodeRef> refs;
  UtcDateTime modif;
  UtcDateTime root_modif;

  // Scans the file at `path` and, depth first, every file it links to. A file already
  // registered in `builder` yields `Cyclic` (raised to `inherited`, see `RootTimes`); a link whose
  // scan fails prints "Error: <message> @ <path>" and becomes `Broken`. Fails only when `path`
  // itself cannot be scanned. `inherited` is the linking workbook's `root_modif`, absent for a
  // root.
  static std::expected<NodeRef, Failure> scan_with_builder(const std::string& path,
                                                           TreeBuilder& builder,
                                                           std::optional<UtcDateTime> inherited);

  // Raises the `root_modif` of `node` and of everything reachable from it to `time` where
  // `time` is later.
  static void apply_root_mod(Node& node, UtcDateTime time);

  // True when `path` is the path of `node` or of a node reachable through `Direct` links.
  static bool contains(const Node& node, const std::string& path);

  // Calls `visit` on `node` and on every node reachable from it through `Direct` links (the
  // nodes of its tree), until `visit` returns false.
  static void visit_tree(const Node& node, const std::function<bool(const Node&)>& visit);
};

// A path as diagnostic lines show it: itself, or "?" when it is not valid UTF-8.
std::string path_text(const std::string& path);

}  // namespace quorvine
