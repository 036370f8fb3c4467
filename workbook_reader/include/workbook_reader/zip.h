// The ZIP container reader: the central directory parsed once into an exact-name index, and
// stored or deflated entries read as streams (zlib's raw inflate), never beyond the size the
// directory declares for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "workbook_reader/byte_stream.h"
#include "workbook_reader/io.h"

namespace workbook_reader {

class ZipError {
 public:
  struct InvalidArchive {};      // not an archive, or its directory or a local header is damaged
  struct UnsupportedArchive {};  // encryption, several disks, a method other than stored/deflate
  struct Io {
    IoError error;
  };                       // reading the archive's directory or headers failed
  struct FileNotFound {};  // the looked-up entry does not exist
  using Value = std::variant<InvalidArchive, UnsupportedArchive, Io, FileNotFound>;

  ZipError(InvalidArchive v) : value_(v) {}
  ZipError(UnsupportedArchive v) : value_(v) {}
  ZipError(FileNotFound v) : value_(v) {}
  ZipError(IoError error) : value_(Io{std::move(error)}) {}

  const Value& value() const { return value_; }
  // True for a lookup of a name the archive does not hold; every other error means the archive
  // (or the entry) cannot be read.
  bool is_file_not_found() const { return std::holds_alternative<FileNotFound>(value_); }
  // "invalid Zip archive", "unsupported Zip archive", "specified file not found in archive", or
  // the I/O error's own text.
  std::string display() const;
  // The variant's name: InvalidArchive, UnsupportedArchive, Io(...), FileNotFound.
  std::string debug() const;

 private:
  Value value_;
};

// One central-directory record, as far as reading the entry needs it.
struct ZipEntryInfo {
  std::size_t name_offset = 0;  // into the archive's name buffer
  std::size_t name_size = 0;
  std::uint16_t flags = 0;   // general-purpose bit flags (bit 0: encrypted)
  std::uint16_t method = 0;  // compression method (0 stored, 8 deflate)
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
};

// The bytes of one entry, decompressed and checked as they are read. A pull reader: `next()`
// gives a chunk that stays valid until the following call, and `End` after the last byte once
// the size and the CRC-32 have been checked. Errors are I/O errors with fixed texts: the data
// is shorter or longer than declared, the deflate data is damaged, the CRC-32 differs.
// Reads from the archive's source, so the archive must outlive the reader.
class ZipEntryReader final : public ChunkStream {
 public:
  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
  ~ZipEntryReader() override;

  std::expected<Chunk, IoError> next() override;
  // Fills `out` completely, or fails with `IoError::UnexpectedEof` when the entry ends first.
  std::expected<void, IoError> read_exact(std::span<std::byte> out);
  // The uncompressed size the central directory declares.
  std::uint64_t size() const;
  // The compressed size the central directory declares.
  std::uint64_t compressed_size() const;
  // The bytes of the entry's data read from the archive so far.
  std::uint64_t compressed_bytes_read() const;

  struct State;  // defined in the library's sources

 private:
  friend class ZipArchive;
  explicit ZipEntryReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class ZipArchive {
 public:
  // Reads the end-of-central-directory record (zip64 included) and the whole central directory.
  // Fails with InvalidArchive, UnsupportedArchive (several disks) or Io.
  static std::expected<ZipArchive, ZipError> open(std::unique_ptr<ByteSource> source);

  std::size_t entry_count() const { return entries_.size(); }
  // The stored name of entry `index` (< entry_count()), in directory order.
  std::string_view name_of(std::size_t index) const;
  const ZipEntryInfo& entry(std::size_t index) const { return entries_[index]; }

  // Opens the entry whose stored name equals `name` byte for byte. Fails with FileNotFound when
  // there is none, UnsupportedArchive for encryption or another method, InvalidArchive when its
  // local header or data range is damaged, Io when reading the local header fails.
  std::expected<ZipEntryReader, ZipError> by_name(std::string_view name);
  // The same for entry `index` (< entry_count()).
  std::expected<ZipEntryReader, ZipError> by_index(std::size_t index);

 private:
  ZipArchive(std::unique_ptr<ByteSource> source, std::vector<char> names,
             std::vector<ZipEntryInfo> entries);

  std::unique_ptr<ByteSource> source_;
  std::vector<char> names_;  // every entry name, back to back; the index's keys point into it
  std::vector<ZipEntryInfo> entries_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

}  // namespace workbook_reader
