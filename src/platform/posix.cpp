// The platform layer on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/platform.h"
#include "workbook_reader/text.h"

namespace quorvine::platform {
namespace {

std::expected<struct stat, IoError> stat_path(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(IoError::last_os_error());
  return info;
}

// The account name of `uid`, or its decimal number when the account database has none.
std::string account_name(uid_t uid) {
  static std::unordered_map<uid_t, std::string> known;
  if (auto it = known.find(uid); it != known.end()) return it->second;
  std::string name = std::to_string(uid);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    name = workbook_reader::utf8_lossy(found->pw_name);
  return known.emplace(uid, std::move(name)).first->second;
}

bool write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

struct FdCloser {
  explicit FdCloser(int descriptor) : fd(descriptor) {}
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  ~FdCloser() { ::close(fd); }
  int fd;
};

// The type of an entry of the folder open as `folder` (DT_DIR, DT_LNK, ...), from the listing
// where the file system records it, else from a look at the entry itself (never at what a link
// names); nothing when the entry cannot be looked at.
std::optional<unsigned char> entry_type(int folder, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat info {};
  if (::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return static_cast<unsigned char>(IFTODT(info.st_mode));
}

// Opens the folder `name` of the folder open as `parent` (or the path `name` when `parent` is
// AT_FDCWD) for listing, never through a symbolic link: a folder replaced by a link after it was
// listed fails to open. The descriptor is shared by the folders found in it, which are opened
// through it in turn.
std::shared_ptr<FdCloser> open_folder(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_shared<FdCloser>(fd);
}

std::expected<std::string, IoError> system_realpath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::unexpected(IoError::last_os_error());
  return std::string(resolved.get());
}

// `name` inside the folder `folder`.
std::string join_name(std::string_view folder, std::string_view name) {
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined.append(folder);
  if (!folder.ends_with('/')) joined += '/';
  joined.append(name);
  return joined;
}

// Lookups by a view of the text, without building a string for each.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};
using FolderMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// The canonical folders met in this run, by a text that names them: a canonical folder joined
// with one name, or a folder path made of plain names only. A run meets the same few folders
// again and again (every workbook in them, every link into them), and the system resolves a
// path one component at a time, so each folder is resolved by it only once.
FolderMap& known_folders() {
  static FolderMap known;
  return known;
}

// Why a folder path has no canonical form here: a component is missing (the system would
// say so too), or something else is in the way, which the system then explains.
enum class FolderFailure { Missing, Other };

// The canonical form of the folder `child`, a canonical folder joined with one name, or why
// there is none: it is missing, or not a folder or a link to one.
std::expected<std::string, FolderFailure> resolve_child_folder(const std::string& child) {
  auto& known = known_folders();
  if (auto it = known.find(child); it != known.end()) return it->second;
  struct stat info {};
  if (::lstat(child.c_str(), &info) != 0)
    return std::unexpected(errno == ENOENT ? FolderFailure::Missing : FolderFailure::Other);
  std::string canonical = child;
  if (S_ISLNK(info.st_mode)) {
    auto target = system_realpath(child);
    if (!target || ::stat(target->c_str(), &info) != 0)
      return std::unexpected(FolderFailure::Other);
    canonical = std::move(*target);
  }
  if (!S_ISDIR(info.st_mode)) return std::unexpected(FolderFailure::Other);
  return known.emplace(child, std::move(canonical)).first->second;
}

// The canonical folder reached from the canonical folder `current` through the components of
// `rest` ("/name/../name..."), or why not: one is missing, not a folder, or cannot be looked
// at. A ".." leaves a canonical folder, which is no link, so it goes to its parent in the text.
std::expected<std::string, FolderFailure> follow_components(std::string current,
                                                            std::string_view rest) {
  for (std::size_t start = 0; start < rest.size();) {
    const std::size_t end = std::min(rest.find('/', start), rest.size());
    const std::string_view component = rest.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      current.erase(std::max<std::size_t>(current.rfind('/'), 1));
      continue;
    }
    auto next = resolve_child_folder(join_name(current, component));
    if (!next) return next;
    current = std::move(*next);
  }
  return current;
}

// The length of the leading part of the absolute path `folder` made of plain names (no empty,
// "." or ".." component). Links that leave a folder ("../../other/folder") share it with the
// folder's own path, so it is what the cache holds.
std::size_t plain_prefix_length(std::string_view folder) {
  std::size_t end = 0;
  while (end < folder.size()) {
    const std::size_t next = std::min(folder.find('/', end + 1), folder.size());
    const std::string_view name = folder.substr(end + 1, next - end - 1);
    if (name.empty() || name == "." || name == "..") break;
    end = next;
  }
  return end;
}

// The canonical form of the absolute folder path `folder`, or why not (see follow_components).
std::expected<std::string, FolderFailure> canonical_folder(std::string_view folder) {
  const std::string_view plain = folder.substr(0, plain_prefix_length(folder));
  const std::string_view rest = folder.substr(plain.size());
  auto& known = known_folders();
  if (auto it = known.find(plain); it != known.end()) return follow_components(it->second, rest);
  auto base = follow_components("/", plain);
  if (!base) return base;
  if (!plain.empty()) known.emplace(std::string(plain), *base);
  return follow_components(std::move(*base), rest);
}

// The identities of the files met in this run, by canonical path: each file is looked at once,
// however many workbooks link to it and however their links spell its path.
std::unordered_map<std::string, FileId, TextHash, std::equal_to<>>& known_files() {
  static std::unordered_map<std::string, FileId, TextHash, std::equal_to<>> known;
  return known;
}

FileId identity_of(const struct stat& info) {
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The canonical form of `path`. When the last component was looked at on the way (it is no
// symbolic link), or earlier in the run, `seen` receives its identity.
std::expected<std::string, IoError> resolve(const std::string& path, std::optional<FileId>& seen) {
  // Relative paths come only from the command line: the system resolves them from the working
  // folder, as it does every path whose last component is unusual, a link, or not found (so a
  // failure carries the system's own error).
  if (!path.starts_with('/')) return system_realpath(path);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = std::string_view(path).substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return system_realpath(path);
  // A missing folder or file gets the system's answer without the system walking the whole
  // path again: the usual case of a broken link.
  const auto folder = canonical_folder(std::string_view(path).substr(0, slash));
  if (!folder && folder.error() == FolderFailure::Missing)
    return std::unexpected(IoError::from_os(ENOENT));
  if (!folder) return system_realpath(path);
  std::string candidate = join_name(*folder, name);
  auto& known = known_files();
  if (auto it = known.find(candidate); it != known.end()) {
    seen = it->second;
    return candidate;
  }
  struct stat info {};
  if (::lstat(candidate.c_str(), &info) != 0)
    return errno == ENOENT ? std::unexpected(IoError::from_os(ENOENT)) : system_realpath(path);
  if (S_ISLNK(info.st_mode)) return system_realpath(candidate);
  seen = identity_of(info);
  known.emplace(candidate, *seen);
  return candidate;
}

}  // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(workbook_reader::utf8_lossy(argv[i]));
  return arguments;
}

std::expected<std::string, IoError> canonicalize(const std::string& path) {
  std::optional<FileId> ignored;
  return resolve(path, ignored);
}

std::expected<CanonicalFile, IoError> canonical_file(const std::string& path) {
  std::optional<FileId> seen;
  auto canonical = resolve(path, seen);
  if (!canonical) return std::unexpected(canonical.error());
  if (!seen) {
    auto info = stat_path(*canonical);
    if (!info) return std::unexpected(info.error());
    seen = identity_of(*info);
  }
  return CanonicalFile{std::move(*canonical), *seen};
}

std::expected<FileKind, IoError> file_kind(const std::string& path) {
  auto info = stat_path(path);
  if (!info) return std::unexpected(info.error());
  if (S_ISREG(info->st_mode)) return FileKind::Regular;
  if (S_ISDIR(info->st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

std::expected<FileFacts, IoError> file_facts(const std::string& path) {
  // Opened like a workbook would be: O_NONBLOCK keeps a FIFO from blocking.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A file that cannot be opened: its metadata, when readable, come first, as they would
    // for a file that opens.
    const IoError open_error = IoError::last_os_error();
    auto info = stat_path(path);
    return std::unexpected(info ? open_error : info.error());
  }
  const FdCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(IoError::last_os_error());
  if (S_ISDIR(info.st_mode)) return std::unexpected(IoError::from_os(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected(IoError::NotRegularFile{});
  const UtcDateTime modif{static_cast<std::int64_t>(info.st_mtim.tv_sec),
                          static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
  const auto source =
      workbook_reader::borrowed_file_source(fd, static_cast<std::uint64_t>(info.st_size));
  return FileFacts{modif, account_name(info.st_uid),
                   workbook_reader::read_small(*source).value_or(std::nullopt)};
}

void walk_directory(const std::string& root, int max_depth,
                    const std::function<void(const WalkEntry& entry)>& visit) {
  visit(WalkEntry{root, true});
  // A folder still to be listed: its name in the folder that holds it, open while it waits.
  struct PendingFolder {
    std::shared_ptr<FdCloser> parent;
    std::string name;
    std::string path;
    int depth;
  };
  std::vector<PendingFolder> pending{{nullptr, root, root, 0}};
  while (!pending.empty()) {
    PendingFolder folder = std::move(pending.back());
    pending.pop_back();
    auto opened = open_folder(folder.parent ? folder.parent->fd : AT_FDCWD, folder.name);
    if (!opened) continue;  // unreadable or no longer a folder: skipped without a message
    // The listing takes a descriptor of its own, so that `opened` stays usable for the folders
    // found in it after the listing is closed.
    const int listed = ::dup(opened->fd);
    std::unique_ptr<DIR, DirCloser> dir(listed < 0 ? nullptr : ::fdopendir(listed));
    if (!dir) {
      if (listed >= 0) ::close(listed);
      continue;
    }
    // The entries of a folder that can be listed but not searched cannot be looked at: they
    // are reported as they are listed, to be canonicalised (which fails and says why), and
    // nothing below them is entered.
    const bool searchable = ::faccessat(opened->fd, ".", X_OK, AT_EACCESS) == 0;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      WalkEntry found{join_name(folder.path, name), false};
      if (!searchable) {
        visit(found);
        continue;
      }
      const auto type = entry_type(opened->fd, *entry);
      if (!type) continue;
      // Folders are entered only through real folders, so this is the canonical path of
      // anything but a symbolic link.
      found.canonical = *type != DT_LNK;
      visit(found);
      if (*type == DT_DIR && folder.depth + 1 < max_depth)
        pending.push_back({opened, std::string(name), std::move(found.path), folder.depth + 1});
    }
  }
}

std::expected<OutputFile, IoError> OutputFile::create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  return OutputFile(fd, true);
}

OutputFile OutputFile::standard_output() { return OutputFile(STDOUT_FILENO, false); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(other.handle_), owned_(std::exchange(other.owned_, false)) {}

OutputFile::~OutputFile() {
  if (owned_) ::close(static_cast<int>(handle_));
}

std::expected<void, IoError> OutputFile::write_all(std::string_view bytes) {
  if (!write_fd(static_cast<int>(handle_), bytes)) return std::unexpected(IoError::last_os_error());
  return {};
}

void write_stdout(std::string_view text) { write_fd(STDOUT_FILENO, text); }
void write_stderr(std::string_view text) { write_fd(STDERR_FILENO, text); }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace quorvine::platform
