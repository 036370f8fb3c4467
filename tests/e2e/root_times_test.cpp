// Root times on random graphs of linked workbooks, scanned in-process: raises onto finished
// parts of the graph are gathered and applied at the end, and every root time must come out as
// raising at once through the links attached so far gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "date_time.h"
#include "node.h"
#include "support/e2e.h"
#include "support/workbook_files.h"

namespace quorvine::test_support {
namespace {
namespace fs = std::filesystem;

// A file of a random graph: a workbook that links to files of the graph (-1: a missing file),
// or an unreadable one; `age` in hours, from a few values so that equal times occur.
struct GraphFile {
  std::vector<int> links;
  bool readable = true;
  int age = 0;
};

std::string file_name(int index) {
  return index < 0 ? "missing.xlsx" : "f" + std::to_string(index) + ".xlsx";
}

std::vector<GraphFile> random_graph(std::mt19937& random) {
  const int count = 1 + static_cast<int>(random() % 24);
  std::vector<GraphFile> files(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    GraphFile& file = files[static_cast<std::size_t>(i)];
    file.readable = random() % 8 != 0;
    file.age = static_cast<int>(random() % 6);
    for (auto links = random() % 4; links > 0; --links) {
      // Mostly onward to the next file, so that long chains form, with cycles back.
      const auto kind = random() % 10;
      if (kind == 0)
        file.links.push_back(-1);
      else if (kind < 5 && i + 1 < count)
        file.links.push_back(i + 1);
      else
        file.links.push_back(static_cast<int>(random() % static_cast<unsigned>(count)));
    }
  }
  return files;
}

// The rule the scan keeps, written plainly: a file met again is raised at once, with everything
// reachable through the links attached so far; a workbook whose links are still being followed
// has none attached yet, and its links inherit its root time as it was when it was met.
class ReferenceScan {
 public:
  ReferenceScan(const std::vector<GraphFile>& files, const std::vector<UtcDateTime>& modif)
      : files_(files), modif_(modif) {}

  void scan_root(int index) { scan(index, std::nullopt); }
  std::optional<UtcDateTime> root_time(int index) const {
    const auto it = states_.find(index);
    if (it == states_.end()) return std::nullopt;
    return it->second.root_modif;
  }

 private:
  struct State {
    UtcDateTime root_modif;
    std::vector<int> attached;
  };

  // Whether the link succeeds (Direct or Cyclic).
  bool scan(int index, std::optional<UtcDateTime> inherited) {
    if (index < 0) return false;
    if (states_.contains(index)) {
      if (inherited) raise(index, *inherited);
      return true;
    }
    const UtcDateTime own = modif_[static_cast<std::size_t>(index)];
    const UtcDateTime root = inherited ? std::max(*inherited, own) : own;
    states_[index] = State{root, {}};
    const GraphFile& file = files_[static_cast<std::size_t>(index)];
    if (!file.readable) return false;
    std::vector<int> attached;
    for (const int link : file.links)
      if (scan(link, root)) attached.push_back(link);
    states_[index].attached = std::move(attached);
    return true;
  }

  void raise(int index, UtcDateTime time) {
    std::vector<int> stack{index};
    while (!stack.empty()) {
      State& state = states_.at(stack.back());
      stack.pop_back();
      if (time <= state.root_modif) continue;
      state.root_modif = time;
      stack.insert(stack.end(), state.attached.begin(), state.attached.end());
    }
  }

  const std::vector<GraphFile>& files_;
  const std::vector<UtcDateTime>& modif_;
  std::map<int, State> states_;
};

// Fewer graphs under Wine, where writing the workbooks is many times slower.
#ifdef _WIN32
constexpr int kRandomGraphs = 25;
#else
constexpr int kRandomGraphs = 150;
#endif

TEST(RootTimes, RandomGraphsWithCyclesGiveTheTimesOfRaisingAtOnce) {
  TempDir dir;
  std::mt19937 random(20261215);
  const auto now = fs::file_time_type::clock::now();
  for (int round = 0; round < kRandomGraphs; ++round) {
    const std::vector<GraphFile> files = random_graph(random);
    const std::string folder = "g" + std::to_string(round) + "/";
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::vector<std::string> targets;
      for (const int link : files[i].links) targets.push_back(file_name(link));
      const int index = static_cast<int>(i);
      paths.push_back(dir.write(folder + file_name(index),
                                files[i].readable ? xlsx_linking_to(targets) : "unreadable"));
      fs::last_write_time(fs::u8path(paths.back()), now - std::chrono::hours(files[i].age));
    }
    // Roots: some of the files, in any order.
    std::vector<int> roots;
    for (std::size_t i = 0; i < files.size(); ++i)
      if (random() % 3 != 0) roots.push_back(static_cast<int>(i));
    std::shuffle(roots.begin(), roots.end(), random);

    TreeBuilder builder(false);
    for (const int root : roots)
      (void)Node::scan_with_builder(paths[static_cast<std::size_t>(root)], builder, std::nullopt);
    builder.root_times.settle();

    std::map<std::string, const Node*> scanned;
    for (const auto& [identity, node] : builder.nodes) scanned[node->path] = node.get();
    std::vector<UtcDateTime> modif(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
      if (const auto it = scanned.find(canonical(paths[i])); it != scanned.end())
        modif[i] = it->second->modif;
    ReferenceScan reference(files, modif);
    for (const int root : roots) reference.scan_root(root);

    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto it = scanned.find(canonical(paths[i]));
      const auto expected = reference.root_time(static_cast<int>(i));
      ASSERT_EQ(it != scanned.end(), expected.has_value()) << "round " << round << ", file " << i;
      if (expected) {
        ASSERT_EQ(format_utc(it->second->root_modif), format_utc(*expected))
            << "round " << round << ", file " << i;
      }
    }
  }
}

}  // namespace
}  // namespace quorvine::test_support
