// The run: from the command line to the written document and the exit status.
#pragma once

#include <string>
#include <vector>

namespace quorvine {

// Runs the program on `arguments` (program name first) and returns the exit status.
int run(const std::vector<std::string>& arguments);

}  // namespace quorvine
