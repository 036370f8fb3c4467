#include "driver.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>
#include <unordered_set>

#include "cli.h"
#include "control_escape.h"
#include "json_document.h"
#include "link_report.h"
#include "node.h"
#include "output_sink.h"
#include "page.h"
#include "workbook_reader/text.h"

namespace quorvine {
namespace {

constexpr int kMaxDepthRecursive = 16;

// Walks are matched on the lower-cased path. Every suffix is ASCII and no non-ASCII letter
// lower-cases to one of its letters, so lower-casing the ASCII letters decides the same.
bool has_workbook_suffix(std::string_view path) {
  std::string tail(path.substr(path.size() > 5 ? path.size() - 5 : 0));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  std::string_view t = tail;
  return t.ends_with(".xls") || t.ends_with(".xlsm") || t.ends_with(".xlsx") || t.ends_with(".ods");
}

// Adds a canonical path to the candidates. One with no Unicode form (a name that is not valid
// UTF-8, or a symbolic link to one) could not be written into the document: it is reported and
// left out rather than lose the whole run.
void add_candidate(std::string canonical, std::set<std::string>& candidates) {
  if (!workbook_reader::is_valid_utf8(canonical)) {
    platform::write_stderr("Skipping a path that is not valid Unicode: " +
                           escape_control_characters(canonical) + "\n");
    return;
  }
  candidates.insert(std::move(canonical));
}

void add_walk_entry(const platform::WalkEntry& walked, std::set<std::string>& candidates) {
  const std::string& entry = walked.path;
  if (!has_workbook_suffix(entry)) return;
  if (walked.canonical || !workbook_reader::is_valid_utf8(entry)) {
    add_candidate(entry, candidates);
    return;
  }
  auto canonical = platform::canonicalize(entry);
  if (!canonical) {
    platform::write_stderr("Failed to canonicalize path, skipping. Error: " +
                           escape_control_characters(canonical.error().display()) + "\n");
    return;
  }
  add_candidate(std::move(*canonical), candidates);
}

// The candidate workbooks named by the command line, in ascending order of their canonical
// paths, so that two runs over the same files give the same document.
std::expected<std::set<std::string>, Failure> collect_candidates(const Options& options) {
  std::set<std::string> candidates;
  for (const std::string& given : options.paths) {
    auto canonical = platform::canonicalize(given);
    if (!canonical)
      return std::unexpected(Failure{"Failed to canonicalize path", {canonical.error().display()}});
    const auto kind = platform::file_kind(*canonical);
    if (kind == platform::FileKind::Regular) {
      add_candidate(*canonical, candidates);
    } else if (kind == platform::FileKind::Directory) {
      platform::walk_directory(
          *canonical, options.recursive ? kMaxDepthRecursive : 1,
          [&](const platform::WalkEntry& entry) { add_walk_entry(entry, candidates); });
    } else {
      return std::unexpected(Failure{
          "The path '" + path_text(*canonical) + "' does not exist or is not accessible", {}});
    }
  }
  return candidates;
}

// One tree per candidate that no earlier tree holds. Membership is looked up in the set of the
// paths of every node in the trees built so far, not by walking each earlier tree.
std::vector<NodeRef> scan_roots(const std::set<std::string>& candidates, TreeBuilder& builder) {
  std::vector<NodeRef> roots;
  std::unordered_set<std::string> in_trees;
  for (const std::string& candidate : candidates) {
    if (in_trees.contains(candidate)) continue;
    auto root = Node::scan_with_builder(candidate, builder, std::nullopt);
    if (!root) {
      builder.progress.link_broken();
      builder.progress.clear();
      platform::write_stdout("Root node error: " + escape_control_characters(root.error().message) +
                             " @ " + escape_control_characters(path_text(candidate)) + "\n");
      roots.push_back(NodeRef{NodeRef::Broken{candidate}});
      if (builder.report) builder.report->add({}, {}, roots.back(), broken_reason(root.error()));
      continue;
    }
    if (const auto* direct = std::get_if<NodeRef::Direct>(&root->value))
      Node::visit_tree(*direct->node, [&](const Node& member) {
        in_trees.insert(member.path);
        return true;
      });
    roots.push_back(std::move(*root));
  }
  return roots;
}

std::expected<void, Failure> write_document(const std::vector<NodeRef>& roots, bool pretty,
                                            OutputSink& sink) {
  if (pretty) {
    auto json = json_document_text(roots);
    if (!json)
      return std::unexpected(Failure::wrap("Failed to serialize data to JSON", json.error()));
    auto page = build_page(*json);
    if (!page) return std::unexpected(page.error());
    auto written = sink.write(*page);
    if (written) written = sink.flush();
    if (!written) return std::unexpected(Failure{written.error().display(), {}});
    return {};
  }
  auto written = write_json_document(roots, sink);
  if (written) {
    if (auto flushed = sink.flush(); !flushed)
      written = std::unexpected(Failure{flushed.error().display(), {}});
  }
  if (!written)
    return std::unexpected(
        Failure::wrap("Failed to write JSON data to the output", written.error()));
  return {};
}

// Whether the file at `path` begins as a ZIP package (a local header, or the end record of an
// empty archive) or a compound file does. A file that cannot be read begins as nothing.
bool begins_as_workbook(const std::string& path) {
  auto source = workbook_reader::open_file_source(path);
  if (!source) return false;
  std::array<std::byte, 8> head{};
  auto read = (*source)->read_at(0, head);
  if (!read) return false;
  const auto begins_with = [&](std::initializer_list<unsigned char> signature) {
    return *read >= signature.size() &&
           std::equal(signature.begin(), signature.end(), head.begin(),
                      [](unsigned char s, std::byte b) { return std::byte{s} == b; });
  };
  return begins_with({'P', 'K', 3, 4}) || begins_with({'P', 'K', 5, 6}) ||
         begins_with({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
}

// Creating the output file truncates it, so it must not be a workbook: not one by its first
// bytes, and not one of the files given to scan (whatever it holds), by identity, so that a
// hard link or another spelling of the path is caught too. Folders given to scan are not
// looked into: an output file inside one that is no workbook may be replaced.
std::expected<void, Failure> check_output_path(const Options& options) {
  const std::string& output = *options.output;
  const auto refusal = [&](std::string_view why) {
    return std::unexpected(Failure{"The output file '" + path_text(output) + "' " +
                                       std::string(why) + ": refusing to overwrite it",
                                   {}});
  };
  if (begins_as_workbook(output)) return refusal("is a workbook");
  const auto output_file = platform::canonical_file(output);
  if (!output_file) return {};  // a new file
  for (const std::string& given : options.paths) {
    const auto given_file = platform::canonical_file(given);
    if (given_file && given_file->id == output_file->id)
      return refusal("is one of the paths to scan");
  }
  return {};
}

std::expected<OutputSink, Failure> open_sink(const Options& options) {
  if (!options.output) return OutputSink(platform::OutputFile::standard_output());
  if (auto checked = check_output_path(options); !checked) return std::unexpected(checked.error());
  auto file = platform::OutputFile::create(*options.output);
  if (!file)
    return std::unexpected(Failure{"Failed to create the output file", {file.error().display()}});
  return OutputSink(std::move(*file));
}

// Whether two paths name one existing file.
bool same_file(const std::string& a, const std::string& b) {
  const auto first = platform::canonical_file(a);
  const auto second = platform::canonical_file(b);
  return first && second && first->id == second->id;
}

// The link report's file, created with the output file and before any input is examined;
// nothing when no report is asked for. A failure to create it ends the run only once the
// document is written.
using ReportFile = std::expected<std::optional<LinkReport>, Failure>;

ReportFile open_report(const Options& options) {
  if (!options.report) return std::nullopt;
  const auto failure = [](std::string cause) {
    return std::unexpected(Failure{"Failed to create the report file", {std::move(cause)}});
  };
  // Two writers of one file would interleave the document with the report.
  if (options.output && same_file(*options.output, *options.report))
    return failure("The report file is the output file");
  auto file = platform::OutputFile::create(*options.report);
  if (!file) return failure(file.error().display());
  return LinkReport(std::move(*file));
}

std::expected<void, Failure> finish_report(ReportFile& report) {
  if (!report) return std::unexpected(report.error());
  if (!*report) return {};
  return (*report)->finish();
}

std::expected<void, Failure> run_options(const Options& options) {
  auto sink = open_sink(options);
  if (!sink) return std::unexpected(sink.error());
  ReportFile report = open_report(options);
  if (options.paths.empty()) return std::unexpected(Failure{"No paths given", {}});
  auto candidates = collect_candidates(options);
  if (!candidates) return std::unexpected(candidates.error());
  // The builder keeps every node alive until the document is written: a Cyclic link to a file
  // whose workbook could not be read points at a node no tree owns.
  TreeBuilder builder(options.verbose);
  if (report && *report) builder.report = &**report;
  builder.progress.start_on_terminal(options.verbose);
  const std::vector<NodeRef> roots = scan_roots(*candidates, builder);
  builder.root_times.settle();
  builder.progress.clear();
  // The report is finished whether or not the document could be written; the document's
  // failure is the one reported.
  auto written = write_document(roots, options.pretty, *sink);
  auto reported = finish_report(report);
  return written ? reported : written;
}

}  // namespace

int run(const std::vector<std::string>& arguments) {
  auto parsed = parse_command_line(arguments);
  if (const auto* early = std::get_if<EarlyExit>(&parsed)) {
    (early->to_stderr ? platform::write_stderr : platform::write_stdout)(early->text);
    return early->status;
  }
  if (auto done = run_options(std::get<Options>(parsed)); !done) {
    platform::write_stderr(fatal_report(done.error()));
    return 1;
  }
  return 0;
}

}  // namespace quorvine
