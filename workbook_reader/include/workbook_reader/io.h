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
#include <vector>

namespace workbook_reader {

// An I/O failure. A system error carries the operating system's code and displays as the
// system's message followed by " (os error N)"; other I/O failures (a source that ends early)
// carry their message only.
struct IoError {
  std::string message;
  std::optional<int> os_code;

  // The error for an operating-system code: errno on POSIX, GetLastError() on Windows.
  static IoError from_os(int code);
  // The error for the last failed system call of this thread.
  static IoError last_os_error();
  static IoError unexpected_eof();

  std::string display() const;
  friend bool operator==(const IoError&, const IoError&) = default;
};

// A readable, seekable sequence of bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to `out.size()` bytes at `offset`; returns how many were read, 0 only at the end.
  virtual std::expected<std::size_t, IoError> read_at(std::uint64_t offset,
                                                      std::span<std::byte> out) = 0;
  // Fills `out` completely from `offset`, or fails with `IoError::unexpected_eof()`.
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

// `source` itself when it is larger than `kWholeReadLimit`; otherwise a `MemorySource` with
// all of its bytes, read from the start until its size is reached (short reads are retried)
// or it ends (a source that ends early gives the bytes it had). Fails with the source's error.
std::expected<std::unique_ptr<ByteSource>, IoError> hold_in_memory(
    std::unique_ptr<ByteSource> source);

// Opens the regular file at `path` (UTF-8) for reading. Anything but a regular file (a
// directory, a FIFO, a device) is refused without blocking. A file of at most
// `kWholeReadLimit` bytes is read whole at once and closed (`hold_in_memory`).
std::expected<std::unique_ptr<ByteSource>, IoError> open_file_source(const std::string& path);

}  // namespace workbook_reader
