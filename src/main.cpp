#include "driver.h"
#include "platform/platform.h"

#ifdef _WIN32
// The Windows build reads its arguments from the wide command line (see the platform layer).
int wmain(int, wchar_t**) {
  return quorvine::run(quorvine::platform::command_line_arguments(0, nullptr));
}
#else
#include <csignal>

int main(int argc, char** argv) {
  // A reader that goes away (`quorvine DIR | head`) makes the next write fail with EPIPE,
  // reported as a failed write with status 1, instead of killing the process unreported.
  std::signal(SIGPIPE, SIG_IGN);
  return quorvine::run(quorvine::platform::command_line_arguments(argc, argv));
}
#endif
