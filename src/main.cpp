#include "driver.h"
#include "platform/platform.h"

#ifdef _WIN32
// The Windows build reads its arguments from the wide command line (see the platform layer).
int wmain(int, wchar_t**) {
  return quorvine::run(quorvine::platform::command_line_arguments(0, nullptr));
}
#else
int main(int argc, char** argv) {
  return quorvine::run(quorvine::platform::command_line_arguments(argc, argv));
}
#endif
