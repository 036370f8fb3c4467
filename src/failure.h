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

}  // namespace quorvine
