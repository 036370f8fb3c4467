// Byte sources and I/O errors: what every format reader reads from.
//
// Readers take a `ByteSource`, never a path, so tests and fuzzers feed them memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace workbook_reader {

// What the ZIP entry reader finds wrong with an entry's data as it reads it: the data is
// shorter or longer than the archive's directory declares, its deflate stream is damaged or cut
// short, or its CRC-32 differs from the declared one; or, as a package reads it, it inflates
// to more than its package's compressed bytes can honestly hold.
enum class EntryFault { Shorter, Longer, InvalidDeflate, DeflateCut, CrcMismatch, BeyondBudget };

// An I/O failure, by kind. A system error displays as the operating system's message followed
// by " (os error N)"; every other kind has a fixed text.
class IoError {
 public:
  struct Os {  // errno on POSIX, GetLastError() on Windows
    int code;
    friend bool operator==(const Os&, const Os&) = default;
  };
  struct UnexpectedEof {  // the data ended before the bytes asked for
    friend bool operator==(const UnexpectedEof&, const UnexpectedEof&) = default;
  };
  struct NotRegularFile {  // a FIFO, a device, a socket: never read as a workbook
    friend bool operator==(const NotRegularFile&, const NotRegularFile&) = default;
  };
  struct EntryData {  // a ZIP entry's data is not what its archive declares
    EntryFault fault;
    friend bool operator==(const EntryData&, const EntryData&) = default;
  };
  // Windows owner look-ups: a security identifier with no account name, and the failure codes
  // of LookupAccountSid and GetSecurityInfo.
  struct NoAccount {
    friend bool operator==(const NoAccount&, const NoAccount&) = default;
  };
  struct AccountLookup {
    std::uint32_t code;
    friend bool operator==(const AccountLookup&, const AccountLookup&) = default;
  };
  struct SecurityInfo {
    std::uint32_t code;
    friend bool operator==(const SecurityInfo&, const SecurityInfo&) = default;
  };
  using Value = std::variant<Os, UnexpectedEof, NotRegularFile, EntryData, NoAccount, AccountLookup,
                             SecurityInfo>;

  template <class V>
  requires std::is_constructible_v<Value, V> IoError(V value) : value_(std::move(value)) {}

  // The error for an operating-system code: errno on POSIX, GetLastError() on Windows.
  static IoError from_os(int code) { return Os{code}; }
  // The error for the last failed system call of this thread.
  static IoError last_os_error();

  const Value& value() const { return value_; }
  template <class Kind>
  bool is() const {
    return std::holds_alternative<Kind>(value_);
  }
  // The system's message and " (os error N)", "failed to fill whole buffer", "CRC-32 mismatch"...
  std::string display() const;
  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  Value value_;
};

// A readable, seekable sequence of bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to `out.size()` bytes at `offset`; returns how many were read, 0 only at the end.
  virtual std::expected<std::size_t, IoError> read_at(std::uint64_t offset,
                                                      std::span<std::byte> out) = 0;
  // Fills `out` completely from `offset`, or fails with `UnexpectedEof`.
  std::expected<void, IoError> read_exact_at(std::uint64_t offset, std::span<std::byte> out);
  // Every byte of the source when it is held in memory, so that a reader can look at them in
  // place; nothing for a source that reads on demand.
  virtual std::optional<std::span<const std::byte>> held_bytes() const { return std::nullopt; }
};

// A source over bytes held in memory (tests, fuzzers, parts already read).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::byte> bytes) : bytes_(std::move(bytes)) {}
  static std::unique_ptr<MemorySource> from_text(std::string_view text);
  std::uint64_t size() const override { return bytes_.size(); }
  std::expected<std::size_t, IoError> read_at(std::uint64_t offset,
                                              std::span<std::byte> out) override;
  std::optional<std::span<const std::byte>> held_bytes() const override { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

// The largest source `hold_in_memory` reads whole. Most workbooks on a share are far smaller:
// each then costs one read instead of one per header and piece, for a buffer of at most this
// size; larger ones are read piece by piece as the readers go, so memory stays bounded.
inline constexpr std::uint64_t kWholeReadLimit = std::uint64_t{1} << 20;

// Every byte of `source` when it holds at most `kWholeReadLimit` bytes, read from the start
// until its size is reached (short reads are retried) or it ends (a source cut short since its
// size was taken gives the bytes it had); nothing for a larger source. Fails with the source's
// error.
std::expected<std::optional<std::vector<std::byte>>, IoError> read_small(ByteSource& source);

// `source` itself when it is larger than `kWholeReadLimit`; otherwise a `MemorySource` with
// all of its bytes, read from the start until its size is reached (short reads are retried)
// or it ends (a source that ends early gives the bytes it had). Fails with the source's error.
std::expected<std::unique_ptr<ByteSource>, IoError> hold_in_memory(
    std::unique_ptr<ByteSource> source);

// An open file of the platform: a POSIX file descriptor, or a Windows file handle.
#ifdef _WIN32
using NativeFile = void*;
#else
using NativeFile = int;
#endif

// A source that reads the open file `file` of `size` bytes, which stays the caller's to close
// (it must outlive the source).
std::unique_ptr<ByteSource> borrowed_file_source(NativeFile file, std::uint64_t size);

// Opens the regular file at `path` (UTF-8) for reading. Anything but a regular file (a
// directory, a FIFO, a device) is refused without blocking. A file of at most
// `kWholeReadLimit` bytes is read whole at once and closed (`hold_in_memory`).
std::expected<std::unique_ptr<ByteSource>, IoError> open_file_source(const std::string& path);

}  // namespace workbook_reader
