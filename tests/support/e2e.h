// Support for end-to-end tests: a scratch folder per test, and the real program run as a
// process with its output streams and exit status captured.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvine::test_support {

// A new empty folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The UTF-8 text of `path() / relative`.
  std::string operator/(const std::string& relative) const;
  // Creates the file `relative` (and its folders) holding `content`; returns its path text.
  std::string write(const std::string& relative, const std::string& content = "") const;

 private:
  std::filesystem::path path_;
};

struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The quorvine program, found beside the test binary.
std::filesystem::path quorvine_program();

// Runs the quorvine program with `arguments`, in `working_dir` when given.
ProcessResult run_quorvine(const std::vector<std::string>& arguments,
                           const std::string& working_dir = "");

#ifndef _WIN32
// How `run_quorvine_with` runs the program: with a standard output that nobody reads (the
// pipe's reading end closed; `out` stays empty), as another user (the test must be root), with
// an address-space limit in bytes (as `prlimit --as` sets it), and without some of the standard
// descriptors 0, 1 and 2 (closed, as `>&-` leaves them).
struct PosixSetup {
  bool unread_stdout = false;
  std::optional<unsigned> user{};
  std::optional<std::uint64_t> address_space{};
  std::vector<int> closed{};
};
ProcessResult run_quorvine_with(const std::vector<std::string>& arguments, const PosixSetup& setup);
#endif

// The canonical form of `path` as the program computes it; fails the test when there is none.
std::string canonical(const std::string& path);

// `text` as a JSON string literal (quotes, backslashes and control characters escaped).
std::string json_quoted(const std::string& text);

// The whole content of a file.
std::string read_file(const std::string& path);

// The system's message for an error code, as the program shows it ("... (os error N)").
std::string os_error_text(int code);

}  // namespace quorvine::test_support
