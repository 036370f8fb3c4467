// The program's error: a message and the chain of causes beneath it. Diagnostic lines show only
// the message; the fatal report shows the whole chain.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvine {

struct Failure {
  std::string message;
  std::vector<std::string> causes;  // outermost first

  // A new failure `message` caused by `inner` (whose own chain follows it).
  static Failure wrap(std::string message, const Failure& inner) {
    Failure outer{std::move(message), {inner.message}};
    outer.causes.insert(outer.causes.end(), inner.causes.begin(), inner.causes.end());
    return outer;
  }
};

// The report of a fatal failure: "Error: <message>", then, when there are causes, a blank line,
// "Caused by:" and one line per cause (indented by four spaces, or numbered from 0 in a
// five-character field when there are several).
std::string fatal_report(const Failure& failure);

}  // namespace quorvine
