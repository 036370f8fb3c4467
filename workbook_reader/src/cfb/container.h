// The Compound File Binary container ([MS-CFB]) that holds legacy workbooks: a small file system
// of named streams laid out in fixed-size sectors, chained by allocation tables.
//
// `Container::open` reads the header, the DIFAT, the directory, the mini stream and the mini FAT
// once; `get_stream` then reads a named stream through the regular or the mini chain. Only the
// sectors the chains pass through are read, and the FAT's sectors as the chains need them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cfb/sectors.h"
#include "workbook_reader/cfb.h"
#include "workbook_reader/io.h"

namespace workbook_reader::cfb {

// One directory entry: only what stream lookup needs.
struct DirectoryEntry {
  std::string name;     // UTF-8, cut before the first NUL
  std::uint32_t start;  // first sector (a mini sector for streams below 4096 bytes)
  std::uint64_t len;    // stream size in bytes

  // Decodes one 128-byte entry; with 512-byte sectors only the low 32 bits of the size count.
  static DirectoryEntry from_slice(std::span<const std::byte> entry, std::size_t sector_size);
};

class Container {
 public:
  // Reads the container from the start of `source`: header, DIFAT, FAT, directory, mini stream
  // and mini FAT. Fails with `Io` (a file shorter than its header), `Ole`, `Invalid` (sector
  // shifts), `EmptyRootDir`, or a chain error.
  static std::expected<Container, CfbError> open(ByteSource& source);

  // True when an entry is named `name`, compared without regard to ASCII letter case. Reads
  // nothing.
  bool has_entry(std::string_view name) const;

  // The stream of the entry named `name` (the first spelled exactly so, else the first that
  // matches without regard to ASCII letter case), read from `source` (the one `open`
  // used): through the mini FAT when its size is below 4096 bytes, else through the FAT; cut to
  // its recorded size (a size of 0 returns the whole chain). A file that ends inside the last
  // sector yields a shorter stream. Fails with `StreamNotFound` or a chain error.
  std::expected<std::vector<std::byte>, CfbError> get_stream(std::string_view name,
                                                             ByteSource& source);

  // Every directory entry in directory order, the root entry first.
  const std::vector<DirectoryEntry>& entries() const { return entries_; }

 private:
  Container(std::vector<DirectoryEntry> entries, Sectors sectors, Table fats, Sectors mini_sectors,
            Table mini_fats)
      : entries_(std::move(entries)),
        sectors_(std::move(sectors)),
        fats_(std::move(fats)),
        mini_sectors_(std::move(mini_sectors)),
        mini_fats_(std::move(mini_fats)) {}

  const DirectoryEntry* find_entry(std::string_view name) const;

  std::vector<DirectoryEntry> entries_;
  Sectors sectors_;
  Table fats_;
  Sectors mini_sectors_;
  Table mini_fats_;
};

}  // namespace workbook_reader::cfb
