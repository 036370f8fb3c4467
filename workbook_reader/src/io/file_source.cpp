// The file-backed byte source, one implementation per platform.
#include <algorithm>

#include "workbook_reader/io.h"
#include "workbook_reader/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace workbook_reader {
namespace {

#ifdef _WIN32

// Reads at an explicit position, so no call depends on where an earlier one left off. It may
// return fewer bytes than `out` holds, and 0 at the end of the file.
std::expected<std::size_t, IoError> read_file_at(HANDLE file, std::uint64_t offset,
                                                 std::span<std::byte> out) {
  OVERLAPPED at{};
  // The 64-bit offset travels as two 32-bit halves: 0x100000010 becomes Offset 0x10 and OffsetHigh
  // 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // The count is a 32-bit DWORD, so one call asks for at most 1 GiB. Without the cap a span of
  // exactly 4 GiB would be cut to 0 and look like the end of the file.
  const auto want = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
  if (!ReadFile(file, out.data(), want, &got, &at)) {
    // With an OVERLAPPED position, reading at or past the end is reported as a failure; it becomes
    // the 0 that callers take as the end.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(IoError::last_os_error());
  }
  return got;
}

void close_file(HANDLE file) { CloseHandle(file); }

#else

std::expected<std::size_t, IoError> read_file_at(int fd, std::uint64_t offset,
                                                 std::span<std::byte> out) {
  for (;;) {
    const ssize_t got = ::pread(fd, out.data(), out.size(), static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal can interrupt the call before it reads anything; only then is the same read tried
    // again.
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
}

void close_file(int fd) { ::close(fd); }

#endif

// A source over an open file. The size is fixed at construction and does not follow later changes
// to the file. Copying is deleted because two owning copies would close the same handle twice.
class FileSource final : public ByteSource {
 public:
  FileSource(NativeFile file, std::uint64_t size, bool owned)
      : file_(file), size_(size), owned_(owned) {}
  ~FileSource() override {
    if (owned_) close_file(file_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t size() const override { return size_; }
  std::expected<std::size_t, IoError> read_at(std::uint64_t offset,
                                              std::span<std::byte> out) override {
    return read_file_at(file_, offset, out);
  }

 private:
  NativeFile file_;
  std::uint64_t size_;
  bool owned_;
};

}  // namespace

// The caller keeps ownership: the handle must stay open while the source is in use, and destroying
// the source does not close it.
std::unique_ptr<ByteSource> borrowed_file_source(NativeFile file, std::uint64_t size) {
  return std::make_unique<FileSource>(file, size, false);
}

std::expected<std::unique_ptr<ByteSource>, IoError> open_file_source(const std::string& path) {
#ifdef _WIN32
  const std::u16string wide = utf8_to_utf16(path);
  HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(IoError::last_os_error());
  // Pipes, consoles and other non-disk handles are refused, as the code below needs a file with a
  // size.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return std::unexpected(IoError::from_os(ERROR_ACCESS_DENIED));
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) {
    // The error is taken before CloseHandle, which could replace the thread's last error.
    const IoError error = IoError::last_os_error();
    CloseHandle(handle);
    return std::unexpected(error);
  }
  return hold_in_memory(
      std::make_unique<FileSource>(handle, static_cast<std::uint64_t>(size.QuadPart), true));
#else
  // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  struct stat info {};
  // Each check only records its reason, so the descriptor is closed in one place, after errno has
  // been read.
  std::optional<IoError> refused;
  if (::fstat(fd, &info) != 0)
    refused = IoError::last_os_error();
  else if (S_ISDIR(info.st_mode))
    refused = IoError::from_os(EISDIR);
  else if (!S_ISREG(info.st_mode))
    refused = IoError::NotRegularFile{};
  if (refused) {
    ::close(fd);
    return std::unexpected(*refused);
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // Only a file read piece by piece keeps its descriptor: its reads block as usual.
  if (size > kWholeReadLimit) ::fcntl(fd, F_SETFL, O_RDONLY);
  // From here the source owns the descriptor: a file of up to kWholeReadLimit bytes is read whole
  // and closed on return, a larger one stays open for later reads.
  return hold_in_memory(std::make_unique<FileSource>(fd, size, true));
#endif
}

}  // namespace workbook_reader
