/*
 * Checks the walks over a graph of nodes and the text of a fatal error. The helpers node and link
 * build small graphs from Direct, Cyclic and Broken links. Node::apply_root_mod follows the first
 * two kinds to raise times, Node::contains follows Direct links to look for a path. The last test
 * covers how fatal_report lays out a Failure and its causes.
 */
#include "node.h"

#include <gtest/gtest.h>

#include "failure.h"

namespace quorvine {
namespace {

// Both times start equal, so a later difference between them comes from apply_root_mod.
std::shared_ptr<Node> node(std::string path, std::int64_t modif) {
  return std::make_shared<Node>(Node{std::move(path), "o", {}, {modif, 0}, {modif, 0}});
}

void link(const std::shared_ptr<Node>& from, const std::shared_ptr<Node>& to, bool direct) {
  if (direct)
    from->refs.push_back({NodeRef::Direct{to}});
  else
    from->refs.push_back({NodeRef::Cyclic{to}});
}

TEST(Node, ApplyRootModRaisesThroughDirectAndCyclicLinksAndStopsOnCycles) {
  auto a = node("/a", 10), b = node("/b", 5), c = node("/c", 30), d = node("/d", 1);
  link(a, b, true);
  link(b, c, true);
  link(c, a, false);  // cycle back to the top
  link(b, d, false);
  a->refs.push_back({NodeRef::Broken{"/gone"}});
  // From a the time 20 replaces 10, then 5 in b and 1 in d. The walk stops at c, whose 30 is
  // already later.
  Node::apply_root_mod(*a, {20, 0});
  EXPECT_EQ(a->root_modif.seconds, 20);
  EXPECT_EQ(b->root_modif.seconds, 20);
  EXPECT_EQ(c->root_modif.seconds, 30);  // not later: c and what lies below it are left alone
  EXPECT_EQ(d->root_modif.seconds, 20);
  EXPECT_EQ(b->modif.seconds, 5);
  // Now b, c and a are all earlier than 40 and are raised in turn. Back at b the time is equal,
  // not later, and this ends the walk around the cycle.
  Node::apply_root_mod(*b, {40, 1});
  EXPECT_EQ(a->root_modif, (UtcDateTime{40, 1}));  // reached through c's Cyclic link
}

TEST(Node, ContainsFollowsDirectLinksOnly) {
  auto a = node("/a", 0), b = node("/b", 0), c = node("/c", 0);
  link(a, b, true);
  link(a, c, false);
  EXPECT_TRUE(Node::contains(*a, "/a"));
  EXPECT_TRUE(Node::contains(*a, "/b"));
  EXPECT_FALSE(Node::contains(*a, "/c"));
  EXPECT_FALSE(Node::contains(*a, "/A"));  // letter case counts
}

TEST(FatalReport, CauseLayouts) {
  // A single cause is indented without a number; several are numbered from 0, and further lines of
  // a cause align with its first.
  EXPECT_EQ(fatal_report({"No paths given", {}}), "Error: No paths given\n");
  EXPECT_EQ(fatal_report({"Failed to create the output file", {"Access denied (os error 5)"}}),
            "Error: Failed to create the output file\n\nCaused by:\n"
            "    Access denied (os error 5)\n");
  EXPECT_EQ(fatal_report({"Outer", {"middle\nsecond line", "inner"}}),
            "Error: Outer\n\nCaused by:\n"
            "    0: middle\n"
            "       second line\n"
            "    1: inner\n");
  // Wrapping turns the message of the inner failure into the first cause of the new one.
  const Failure chained = Failure::wrap("Failed to serialize data to JSON",
                                        {"path contains invalid UTF-8 characters", {}});
  EXPECT_EQ(chained.causes, std::vector<std::string>{"path contains invalid UTF-8 characters"});
}

}  // namespace
}  // namespace quorvine
