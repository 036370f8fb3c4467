#include "failure.h"

#include <string_view>

#include "control_escape.h"

namespace quorvine {

// "Error: <message>", then the causes under "Caused by:": one indented by four spaces, several
// numbered from 0 in a five-character field; continuation lines line up with the first.
std::string fatal_report(const Failure& failure) {
  std::string report = "Error: " + escape_control_characters(failure.message) + "\n";
  if (failure.causes.empty()) return report;
  report += "\nCaused by:\n";
  const bool numbered = failure.causes.size() > 1;
  for (std::size_t i = 0; i < failure.causes.size(); ++i) {
    std::string prefix = "    ";
    if (numbered) {
      prefix = std::to_string(i);
      prefix = std::string(prefix.size() < 5 ? 5 - prefix.size() : 0, ' ') + prefix + ": ";
    }
    const std::string indent(prefix.size(), ' ');
    std::string_view cause = failure.causes[i];
    for (bool first = true;; first = false) {
      const auto end = cause.find('\n');
      report += (first ? prefix : indent) + escape_control_characters(cause.substr(0, end)) + "\n";
      if (end == std::string_view::npos) break;
      cause.remove_prefix(end + 1);
    }
  }
  return report;
}

}  // namespace quorvine
