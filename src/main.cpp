#include "driver.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>

namespace {

// A standard handle that the caller closed keeps its number in the process's parameters, and
// the next handle the program opens may be given that number again: diagnostic lines would then
// be written into the output file. Such a handle is replaced by one on the NUL device. An absent
// standard handle (NULL, as for a program started without one) names no file and stays so.
// Files are written through handles only, never through the C runtime's descriptors.
void replace_stale_standard_handles() {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    SetLastError(ERROR_SUCCESS);
    if (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() != ERROR_INVALID_HANDLE)
      continue;
    HANDLE nul =
        CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    SetStdHandle(which, nul == INVALID_HANDLE_VALUE ? nullptr : nul);
  }
}

}  // namespace

// The Windows build reads its arguments from the wide command line (see the platform layer).
int wmain(int, wchar_t**) {
  replace_stale_standard_handles();
  return quorvine::run(quorvine::platform::command_line_arguments(0, nullptr));
}
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// Descriptors 0, 1 and 2 that the caller left closed (`quorvine ... >&-`) are opened on
// /dev/null before anything else, as careful tools do: otherwise the first file the program
// opens would take one of their numbers, and diagnostic lines meant for standard output would
// be written into the document or a workbook read as standard input.
void open_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, the ones below it being open by now.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) std::_Exit(127);  // /dev/null cannot be opened: nothing safe is left
  }
}

}  // namespace

int main(int argc, char** argv) {
  open_closed_standard_descriptors();
  // A reader that goes away (`quorvine DIR | head`) makes the next write fail with EPIPE,
  // reported as a failed write with status 1, instead of killing the process unreported.
  std::signal(SIGPIPE, SIG_IGN);
  return quorvine::run(quorvine::platform::command_line_arguments(argc, argv));
}
#endif
