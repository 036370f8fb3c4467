// The command line: options, help and version texts, and how a bad command line ends the run.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvine {

struct Options {
  std::vector<std::string> paths;
  bool recursive = false;
  bool verbose = false;
  bool pretty = false;
  std::optional<std::string> output;
  std::optional<std::string> report;  // the link report's file
};

// The command line asked for something other than a run: text to print, where, and the status
// to end with (help, version, or a command-line error).
struct EarlyExit {
  std::string text;
  bool to_stderr;
  int status;
};

// Parses the arguments (program name first). No argument at all is an error that shows the
// help text.
std::variant<Options, EarlyExit> parse_command_line(const std::vector<std::string>& arguments);

}  // namespace quorvine
