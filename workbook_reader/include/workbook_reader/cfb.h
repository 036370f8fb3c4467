// The Compound File Binary container ([MS-CFB]) that holds legacy workbooks: a small file
// system of named streams laid out in fixed-size sectors, chained by allocation tables.
//
// `Cfb::open` reads the header, the DIFAT, the FAT, the directory, the mini stream and the mini
// FAT once; `get_stream` then reads a named stream through the regular or the mini chain. The
// file is read strictly forward through a sector cache, never twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "workbook_reader/io.h"

namespace workbook_reader {

// The allocation table a chain is walked through.
enum class CfbTable { Difat, Fat, MiniFat };

class CfbError {
 public:
  struct Io {
    IoError error;
  };
  struct Ole {};
  struct EmptyRootDir {};
  struct StreamNotFound {
    std::string name;
  };
  struct Invalid {
    std::string name;
    std::string expected;
    std::uint16_t found;
  };
  struct CodePageNotFound {
    std::uint16_t codepage;
  };
  // A chain that has more links than its table has entries: it loops.
  struct EndlessChain {
    CfbTable table;
  };
  // A chain link (or start) that names no entry of its table.
  struct LinkOutsideTable {
    CfbTable table;
    std::uint32_t sector;
  };
  // A sector that starts at or after the end of the file.
  struct SectorPastEnd {
    std::uint32_t sector;
  };
  // A mini sector that starts at or after the end of the mini stream.
  struct MiniSectorPastEnd {
    std::uint32_t sector;
  };
  // A table whose sectors the end of the file cuts short.
  struct TableCut {
    CfbTable table;
  };
  using Value =
      std::variant<Io, Ole, EmptyRootDir, StreamNotFound, Invalid, CodePageNotFound, EndlessChain,
                   LinkOutsideTable, SectorPastEnd, MiniSectorPastEnd, TableCut>;

  CfbError(IoError error) : value_(Io{std::move(error)}) {}
  template <class V>
  requires std::is_constructible_v<Value, V> CfbError(V value) : value_(std::move(value)) {}

  const Value& value() const { return value_; }
  // "Invalid OLE signature (not an office document?)", "Cannot find Book stream", ...
  std::string display() const;
  // The variant's name and its payload: StreamNotFound("Book"), Ole, ...
  std::string debug() const;

 private:
  Value value_;
};

// Special sector numbers.
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
inline constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;  // this and above are reserved

// One directory entry: only what stream lookup needs.
struct Directory {
  std::string name;     // UTF-8, cut before the first NUL
  std::uint32_t start;  // first sector (a mini sector for streams below 4096 bytes)
  std::uint64_t len;    // stream size in bytes

  // Decodes one 128-byte entry; with 512-byte sectors only the low 32 bits of the size count.
  static Directory from_slice(std::span<const std::byte> entry, std::size_t sector_size);
};

// A cache of equal-sized sectors: either the regular sectors of a file, filled strictly forward
// from the source as sectors are asked for, or the mini sectors of a mini stream held whole.
class Sectors {
 public:
  // Regular sectors: sector n lies at file offset `base` + n x `size` of a file of `file_len`.
  static Sectors over_file(std::size_t size, std::uint64_t base, std::uint64_t file_len);
  // Mini sectors over the bytes of the mini stream.
  static Sectors over_bytes(std::size_t size, std::vector<std::byte> data);

  // The bytes of one sector: shorter than `size` when the data ends inside it. Fails when the
  // sector starts past the end of the data (`SectorPastEnd` or `MiniSectorPastEnd`) or on a
  // read error (`Io`). The view is valid until the next call.
  std::expected<std::span<const std::byte>, CfbError> get(std::uint32_t id, ByteSource& source);

  // The bytes of the chain from `start` through `table` up to the end-of-chain mark, cut to
  // `limit` bytes when `limit` is not 0. Fails on a link outside the table, on a chain longer
  // than the table (a loop) and on the errors of `get`.
  std::expected<std::vector<std::byte>, CfbError> get_chain(std::uint32_t start,
                                                            std::span<const std::uint32_t> table,
                                                            CfbTable which, ByteSource& source,
                                                            std::uint64_t limit);

  std::size_t size() const { return size_; }
  // Bytes the cache could ever hold: the rest of the file, or the mini stream.
  std::uint64_t capacity() const { return capacity_; }

 private:
  Sectors(std::size_t size, std::uint64_t base, std::uint64_t capacity, bool mini)
      : size_(size), base_(base), capacity_(capacity), mini_(mini) {}
  std::expected<void, CfbError> fill_to(std::uint64_t end, ByteSource& source);

  std::vector<std::byte> data_;
  std::size_t size_;
  std::uint64_t base_;
  std::uint64_t capacity_;
  bool mini_;
};

class Cfb {
 public:
  // Reads the container from the start of `source`: header, DIFAT, FAT, directory, mini stream
  // and mini FAT. Fails with `Io` (a file shorter than its header), `Ole`, `Invalid` (sector
  // shifts), `EmptyRootDir`, or a chain error.
  static std::expected<Cfb, CfbError> open(ByteSource& source);

  // True when an entry's name equals `name` exactly (case-sensitive). Reads nothing.
  bool has_directory(std::string_view name) const;

  // The stream of the first entry named exactly `name`, read from `source` (the one `open`
  // used): through the mini FAT when its size is below 4096 bytes, else through the FAT; cut to
  // its recorded size (a size of 0 returns the whole chain). A file that ends inside the last
  // sector yields a shorter stream. Fails with `StreamNotFound` or a chain error.
  std::expected<std::vector<std::byte>, CfbError> get_stream(std::string_view name,
                                                             ByteSource& source);

  const std::vector<Directory>& directories() const { return directories_; }

 private:
  Cfb(std::vector<Directory> directories, Sectors sectors, std::vector<std::uint32_t> fats,
      Sectors mini_sectors, std::vector<std::uint32_t> mini_fats)
      : directories_(std::move(directories)),
        sectors_(std::move(sectors)),
        fats_(std::move(fats)),
        mini_sectors_(std::move(mini_sectors)),
        mini_fats_(std::move(mini_fats)) {}

  std::vector<Directory> directories_;
  Sectors sectors_;
  std::vector<std::uint32_t> fats_;
  Sectors mini_sectors_;
  std::vector<std::uint32_t> mini_fats_;
};

}  // namespace workbook_reader
