// The sector cache of the compound-file reader: equal-sized sectors read from the file strictly
// forward as they are asked for, or the mini sectors of a mini stream held whole.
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
  // Sectors the cache could ever hold, the last one possibly short.
  std::uint64_t sector_count() const { return (capacity_ + size_ - 1) / size_; }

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

}  // namespace workbook_reader::cfb
