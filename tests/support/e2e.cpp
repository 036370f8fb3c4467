/*
 * Runs the program under test as a child process and hands its exit status and output back to the
 * test. A run makes its own TempDir, sends the output streams to files there, waits for the
 * process to end, and only then reads the files and lets the folder go. Windows and POSIX have
 * separate spawn_and_wait functions; the POSIX one also applies a PosixSetup between fork and
 * exec. Paths travel as UTF-8 text, converted at the edges by utf8 and from_utf8.
 */
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "platform/platform.h"
#include "workbook_reader/io.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace quorvine::test_support {
namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The char8_t string makes the path constructor read the bytes as UTF-8; a plain char string would
// be read in the system's narrow encoding, which on Windows is often another one.
fs::path from_utf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

fs::path own_folder() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  // The call returns the number of characters written, so the resize trims the buffer to the path
  // itself.
  buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return fs::path(buffer).parent_path();
#else
  return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

#ifdef _WIN32
std::wstring quote_argument(const std::wstring& argument) {
  // The quoting CommandLineToArgvW undoes: backslashes are literal except before a quote.
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1: each is doubled and one more escapes the quote.
    // The argument a\"b has one, so it is written as "a\\\"b".
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

int spawn_and_wait(const fs::path& program, const std::vector<std::string>& arguments,
                   const std::string& working_dir, const fs::path& out, const fs::path& err) {
  // CreateProcessW gets no separate program name below, so it takes the first quoted token as the
  // program.
  std::wstring command = quote_argument(program.wstring());
  for (const auto& argument : arguments)
    command += L" " + quote_argument(from_utf8(argument).wstring());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  auto open = [&](const fs::path& p) {
    return CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE out_handle = open(out), err_handle = open(err);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_handle;
  startup.hStdError = err_handle;
  PROCESS_INFORMATION process{};
  const std::wstring folder = working_dir.empty() ? L"" : from_utf8(working_dir).wstring();
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  CloseHandle(out_handle);
  CloseHandle(err_handle);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(status);
}
#else
// Returns the exit code, or 128 plus the signal number. -1 means that the pipe, fork or wait
// failed, 126 that a setup step failed in the child, and 127 that execv failed.
int spawn_and_wait(const fs::path& program, const std::vector<std::string>& arguments,
                   const std::string& working_dir, const fs::path& out, const fs::path& err,
                   const PosixSetup& setup = {}) {
  int unread[2] = {-1, -1};
  if (setup.unread_stdout && ::pipe(unread) != 0) return -1;
  // Forked by hand rather than posix_spawn, which cannot change the working folder portably.
  const pid_t child = fork();
  if (child == 0) {
    // The output files are opened before the user changes, because another user might not be able
    // to create files in the test's folder.
    const int out_fd =
        setup.unread_stdout ? unread[1] : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
    // The child's copy of the reading end has to go too, or the pipe would still have a reader and
    // writes to it would not fail.
    if (setup.unread_stdout) ::close(unread[0]);
    if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
    // The groups are changed first and the user last, since an ordinary user may no longer change
    // them. The same number serves as group and user id.
    if (setup.user &&
        (::setgroups(0, nullptr) != 0 || ::setgid(*setup.user) != 0 || ::setuid(*setup.user) != 0))
      _exit(126);
    const rlimit limit{static_cast<rlim_t>(setup.address_space.value_or(RLIM_INFINITY)),
                       static_cast<rlim_t>(setup.address_space.value_or(RLIM_INFINITY))};
    if (setup.address_space && ::setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    // This comes after dup2, which would open descriptors 1 and 2 again.
    for (const int fd : setup.closed) ::close(fd);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers copied
    // from the test process, which exit would run and flush a second time.
    _exit(127);
  }
  if (setup.unread_stdout) ::close(unread[0]), ::close(unread[1]);  // nobody reads the pipe
  int status = 0;
  // A failed fork is tested first, because waitpid(-1) would wait for any child of the test
  // process.
  if (child < 0 || waitpid(child, &status, 0) < 0) return -1;
  // A program killed by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

}  // namespace

TempDir::TempDir() {
  std::random_device random;
  for (;;) {
    path_ = fs::temp_directory_path() / ("quorvine-test-" + std::to_string(random()));
    // False means that the name is already taken, and the loop draws another number; other
    // failures throw.
    if (fs::create_directory(path_)) break;
  }
  // The temporary folder may be reached through a link, so it is resolved here to make paths built
  // from it comparable with canonical ones.
  path_ = fs::path(from_utf8(canonical(utf8(path_))));
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::operator/(const std::string& relative) const {
  return utf8(path_ / from_utf8(relative));
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  const fs::path file = path_ / from_utf8(relative);
  fs::create_directories(file.parent_path());
  // The unnamed stream closes at the end of this statement, so the content is written out before
  // the path is returned. Binary mode keeps line ends as given.
  std::ofstream(file, std::ios::binary) << content;
  return utf8(file);
}

fs::path quorvine_program() {
#ifdef _WIN32
  return own_folder() / "quorvine.exe";
#else
  return own_folder() / "quorvine";
#endif
}

ProcessResult run_quorvine(const std::vector<std::string>& arguments,
                           const std::string& working_dir) {
  const fs::path program = quorvine_program();
  TempDir streams;
  const fs::path out = streams.path() / "stdout", err = streams.path() / "stderr";
  ProcessResult result;
  result.status = spawn_and_wait(program, arguments, working_dir, out, err);
  result.out = read_file(utf8(out));
  result.err = read_file(utf8(err));
  return result;
}

#ifndef _WIN32
ProcessResult run_quorvine_with(const std::vector<std::string>& arguments,
                                const PosixSetup& setup) {
  TempDir streams;  // opened before the program takes another user
  const fs::path out = streams.path() / "stdout", err = streams.path() / "stderr";
  ProcessResult result;
  result.status = spawn_and_wait(own_folder() / "quorvine", arguments, "", out, err, setup);
  // With an unread pipe the child creates no stdout file.
  if (!setup.unread_stdout) result.out = read_file(utf8(out));
  result.err = read_file(utf8(err));
  return result;
}
#endif

std::string canonical(const std::string& path) {
  auto result = platform::canonicalize(path);
  // EXPECT records the failure but lets the test go on, so the path is returned unchanged in that
  // case.
  EXPECT_TRUE(result.has_value()) << path;
  return result.value_or(path);
}

std::string json_quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(from_utf8(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string os_error_text(int code) { return workbook_reader::IoError::from_os(code).display(); }

}  // namespace quorvine::test_support
