// The platform layer on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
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

std::string join(const std::string& folder, const char* name) {
  return folder.ends_with('/') ? folder + name : folder + '/' + name;
}

}  // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(workbook_reader::utf8_lossy(argv[i]));
  return arguments;
}

std::expected<std::string, IoError> canonicalize(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::unexpected(IoError::last_os_error());
  return std::string(resolved.get());
}

std::expected<FileId, IoError> file_identity(const std::string& path) {
  auto info = stat_path(path);
  if (!info) return std::unexpected(info.error());
  return FileId{static_cast<std::uint64_t>(info->st_dev), static_cast<std::uint64_t>(info->st_ino)};
}

std::expected<FileKind, IoError> file_kind(const std::string& path) {
  auto info = stat_path(path);
  if (!info) return std::unexpected(info.error());
  if (S_ISREG(info->st_mode)) return FileKind::Regular;
  if (S_ISDIR(info->st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

std::expected<UtcDateTime, IoError> modification_time(const std::string& path) {
  auto info = stat_path(path);
  if (!info) return std::unexpected(info.error());
  return UtcDateTime{static_cast<std::int64_t>(info->st_mtim.tv_sec),
                     static_cast<std::uint32_t>(info->st_mtim.tv_nsec)};
}

std::expected<std::string, IoError> file_owner(const std::string& path) {
  // Opened like a workbook would be: O_NONBLOCK keeps a FIFO from blocking, and anything but a
  // regular file is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  struct stat info {};
  const bool stat_failed = ::fstat(fd, &info) != 0;
  const IoError error = stat_failed ? IoError::last_os_error() : IoError{};
  ::close(fd);
  if (stat_failed) return std::unexpected(error);
  if (S_ISDIR(info.st_mode)) return std::unexpected(IoError::from_os(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected(IoError{"Not a regular file", std::nullopt});
  return account_name(info.st_uid);
}

void walk_directory(const std::string& root, int max_depth,
                    const std::function<void(const std::string& path)>& visit) {
  visit(root);
  std::vector<std::pair<std::string, int>> pending{{root, 0}};
  while (!pending.empty()) {
    auto [folder, depth] = std::move(pending.back());
    pending.pop_back();
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) continue;  // unreadable: skipped without a message
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string path = join(folder, entry->d_name);
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0) continue;
      visit(path);
      if (S_ISDIR(info.st_mode) && depth + 1 < max_depth) pending.emplace_back(std::move(path), depth + 1);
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

}  // namespace quorvine::platform
