// The sectors and allocation tables of the compound-file reader. Nothing is read ahead: a
// sector is read when a chain reaches it, and a FAT sector when a chain first needs one of its
// entries, so a file's apparent size (a sparse file, padding) costs no memory and no reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "workbook_reader/cfb.h"
#include "workbook_reader/io.h"

namespace workbook_reader::cfb {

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
  // Appends to `out` at most `max_bytes` of the `count` consecutive sectors from `first`, which
  // all start before the end of the data. Fails on a read error (`Io`), or when the file ends
  // before the first of them.
  std::expected<void, CfbError> append_run(std::uint32_t first, std::uint32_t count,
                                           std::uint64_t max_bytes, std::vector<std::byte>& out,
                                           ByteSource& source);

  // Whether sector `id` starts at or after the end of the data; its error when it does.
  bool starts_past_end(std::uint32_t id) const { return std::uint64_t{id} * size_ >= capacity_; }
  CfbError past_end(std::uint32_t id) const;

  std::size_t size() const { return size_; }
  // Sectors the data could hold, the last one possibly short: from the size the file claims,
  // so only a bound, never a size to allocate or read.
  std::uint64_t sector_count() const { return (capacity_ + size_ - 1) / size_; }

 private:
  Sectors(std::size_t size, std::uint64_t base, std::uint64_t capacity, bool mini)
      : size_(size), base_(base), capacity_(capacity), mini_(mini) {}
  std::expected<std::size_t, CfbError> read_into(std::uint64_t offset, std::span<std::byte> out,
                                                 ByteSource& source);

  std::vector<std::byte> data_;  // the mini stream; for regular sectors the last one `get` read
  std::size_t size_;
  std::uint64_t base_;
  std::uint64_t capacity_;
  bool mini_;
};

// A sector of an allocation table (DIFAT, FAT, mini FAT) must be whole: a cut one would leave
// its last entries undefined. Fails with `TableCut` and the errors of `Sectors::get`.
std::expected<std::span<const std::byte>, CfbError> get_table_sector(Sectors& sectors,
                                                                     std::uint32_t id,
                                                                     CfbTable table,
                                                                     ByteSource& source);

// Consecutive little-endian sector numbers; a partial last one is left out.
void append_sector_numbers(std::span<const std::byte> bytes, std::vector<std::uint32_t>& out);

// An allocation table: for each sector, the next sector of its chain. The FAT is read one
// sector at a time, when a chain first reaches one of its entries; the mini FAT is held whole.
class Table {
 public:
  static Table whole(CfbTable which, std::vector<std::uint32_t> entries);
  // Table sector k is the file's sector `sector_ids[k]`, read through `file_sectors`.
  static Table on_demand(CfbTable which, std::vector<std::uint32_t> sector_ids,
                         Sectors file_sectors);

  // Where the entry of sector `id` lies among the entries loaded, reading its table sector
  // first when needed. Fails with `LinkOutsideTable` and the errors of `get_table_sector`.
  std::expected<std::size_t, CfbError> locate(std::uint32_t id, ByteSource& source);
  // The next sector after the one whose entry lies at `slot`.
  std::uint32_t at(std::size_t slot) const { return entries_[slot]; }
  std::size_t loaded() const { return entries_.size(); }
  CfbTable which() const { return which_; }

 private:
  static constexpr std::size_t kNotLoaded = static_cast<std::size_t>(-1);
  Table(CfbTable which, std::vector<std::uint32_t> entries, std::vector<std::uint32_t> sector_ids,
        Sectors file_sectors);

  CfbTable which_;
  std::vector<std::uint32_t> entries_;
  std::vector<std::uint32_t> sector_ids_;  // empty for a table held whole
  std::vector<std::size_t> first_slot_;    // per table sector: its first entry in `entries_`
  Sectors file_sectors_;
};

// The bytes of the chain from `start` through `table` up to the end-of-chain mark, cut to
// `limit` bytes when `limit` is not 0. Consecutive sectors are read together. Fails on a link
// outside the table, on a chain that comes back to a sector it passed (a loop) and on the
// errors of reading the sectors.
std::expected<std::vector<std::byte>, CfbError> read_chain(Sectors& sectors, Table& table,
                                                           std::uint32_t start, ByteSource& source,
                                                           std::uint64_t limit);

}  // namespace workbook_reader::cfb
