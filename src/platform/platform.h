// The operating-system services the program uses, one implementation per platform
// (posix.cpp, windows.cpp). Paths are UTF-8 text on both; on POSIX a path is the file system's
// bytes, which need not be valid UTF-8.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "date_time.h"
#include "workbook_reader/io.h"

namespace quorvine::platform {

using workbook_reader::IoError;

// Which file a path names: equal identities mean one file, whatever the paths.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

struct FileIdHash {
  std::size_t operator()(const FileId& id) const {
    return std::hash<std::uint64_t>{}(id.volume * 0x9E3779B97F4A7C15ull ^ id.index);
  }
};

enum class FileKind { Regular, Directory, Other };

// The program's arguments as UTF-8, the program name first; invalid sequences become U+FFFD.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The absolute path with every link and relative step resolved, letter case as stored. On
// POSIX the folders resolved are remembered for the rest of the run, so a path in a folder met
// before costs one look at its last component; a folder that becomes a symbolic link during
// the run is not noticed.
std::expected<std::string, IoError> canonicalize(const std::string& path);

// A canonical path with the identity of the file or directory it names.
struct CanonicalFile {
  std::string path;
  FileId id;
};

// `canonicalize`, and the identity of what the path names, from the same look at the file. On
// POSIX identities are remembered for the rest of the run, as folders are; on Windows the
// handle that gave them is kept for the `file_facts` of the same path that follows, and
// replaced by the next call.
std::expected<CanonicalFile, IoError> canonical_file(const std::string& path);

// What `path` names, following symbolic links.
std::expected<FileKind, IoError> file_kind(const std::string& path);

// What the link tree records of a file it registers, read through one open handle.
struct FileFacts {
  UtcDateTime modif;  // last modification, without loss of resolution
  std::string owner;  // account name of the owner (on POSIX its number when it has no name)
  // Every byte of the file, read through the same handle when it is at most
  // `workbook_reader::kWholeReadLimit` bytes: the workbook is then read without opening the
  // file again. Nothing for a larger file, or when reading failed (opening the workbook then
  // reports the failure as it would for any file).
  std::optional<std::vector<std::byte>> contents;
};

// The facts of the file at `path`. Fails with the system error when its metadata cannot be
// read, and otherwise when it cannot be opened for reading as a workbook would be: anything but
// a regular file (a directory, a FIFO, a device) fails so, without blocking. Owner names are
// looked up once per owner and remembered.
std::expected<FileFacts, IoError> file_facts(const std::string& path);

// A path yielded by a directory walk. `canonical` tells that the path is already in canonical
// form, as the walk saw on its way (a symbolic link is not, nor on Windows a name that the
// final path name would spell otherwise; everything else below a canonical root is); otherwise
// it is to be canonicalised.
struct WalkEntry {
  std::string path;
  bool canonical = false;
};

// Every entry below the canonical folder `root` down to `max_depth` (the root's own entries
// have depth 1), root first; symbolic links are reported but not followed; unreadable entries
// are skipped; the entries of a folder that can be listed but not searched are reported, not
// canonical, and not entered.
void walk_directory(const std::string& root, int max_depth,
                    const std::function<void(const WalkEntry& entry)>& visit);

// A file or stream the document is written to.
class OutputFile {
 public:
  static std::expected<OutputFile, IoError> create(const std::string& path);
  static OutputFile standard_output();

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  std::expected<void, IoError> write_all(std::string_view bytes);

 private:
  explicit OutputFile(std::intptr_t handle, bool owned) : handle_(handle), owned_(owned) {}
  std::intptr_t handle_;
  bool owned_;
};

// Diagnostic lines: written at once, unbuffered, as UTF-8 bytes.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);
// Whether standard error is a terminal (a console on Windows): the progress line is drawn
// there and nowhere else.
bool stderr_is_terminal();

}  // namespace quorvine::platform
