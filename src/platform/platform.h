// The operating-system services the program uses, one implementation per platform
// (posix.cpp, windows.cpp). Paths are UTF-8 text on both; on POSIX a path is the file system's
// bytes, which need not be valid UTF-8.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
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

// The absolute path with every link and relative step resolved, letter case as stored.
std::expected<std::string, IoError> canonicalize(const std::string& path);

// The identity of the file or directory at `path`; no handle is kept.
std::expected<FileId, IoError> file_identity(const std::string& path);

// What `path` names, following symbolic links.
std::expected<FileKind, IoError> file_kind(const std::string& path);

// The last modification time of the file at `path`, without loss of resolution.
std::expected<UtcDateTime, IoError> modification_time(const std::string& path);

// The account that owns the regular file at `path`. Anything but a regular file fails as it
// would fail to open for reading (a directory, a FIFO, a device), without blocking. Names are
// looked up once per owner and remembered.
std::expected<std::string, IoError> file_owner(const std::string& path);

// Every entry below `root` down to `max_depth` (the root's own entries have depth 1), root
// first; symbolic links are reported but not followed; unreadable entries are skipped.
void walk_directory(const std::string& root, int max_depth,
                    const std::function<void(const std::string& path)>& visit);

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

}  // namespace quorvine::platform
