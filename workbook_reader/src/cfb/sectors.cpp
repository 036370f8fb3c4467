#include "cfb/sectors.h"

#include <algorithm>
#include <limits>

#include "cfb/cfb_format.h"
#include "memory/memory_block.h"
#include "workbook_reader/byte_cursor.h"

namespace workbook_reader::cfb {
namespace {

// The most bytes one read of a run of sectors asks for: memory then grows only as fast as the
// reads fill it, whatever length a chain of sectors claims.
constexpr std::uint64_t kLargestRead = std::uint64_t{1} << 20;

// The most room reserved for a chain ahead of reading it, from the length its directory entry
// declares and never more than the data can hold: a stream of a real workbook is then read
// without regrowing and copying its bytes, and a declared length that the file does not hold
// costs address space only up to this.
constexpr std::uint64_t kLargestReserve = std::uint64_t{64} << 20;

}  // namespace

Sectors Sectors::over_file(std::size_t size, std::uint64_t base, std::uint64_t file_len) {
  return Sectors(size, base, file_len > base ? file_len - base : 0, false);
}

Sectors Sectors::over_bytes(std::size_t size, std::vector<std::byte> data) {
  Sectors sectors(size, 0, data.size(), true);
  sectors.data_ = std::move(data);
  return sectors;
}

CfbError Sectors::past_end(std::uint32_t id) const {
  if (mini_) return CfbError::MiniSectorPastEnd{id};
  return CfbError::SectorPastEnd{id};
}

// Fills `out` from `offset` of the data until it is full or the data ends (a file may have
// shrunk since its size was taken); returns the bytes filled.
std::expected<std::size_t, CfbError> Sectors::read_into(std::uint64_t offset,
                                                        std::span<std::byte> out,
                                                        ByteSource& source) {
  if (mini_) {
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = std::min(out.size(), data_.size() - at);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
    return n;
  }
  std::size_t filled = 0;
  while (filled < out.size()) {
    auto read = source.read_at(base_ + offset + filled, out.subspan(filled));
    if (!read) return std::unexpected(read.error());
    if (*read == 0) break;
    filled += *read;
  }
  return filled;
}

std::expected<std::span<const std::byte>, CfbError> Sectors::get(std::uint32_t id,
                                                                 ByteSource& source) {
  if (starts_past_end(id)) return std::unexpected(past_end(id));
  const std::uint64_t start = std::uint64_t{id} * size_;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size_, capacity_ - start));
  if (mini_) return std::span<const std::byte>(data_).subspan(static_cast<std::size_t>(start), n);
  data_.resize(n);
  auto got = read_into(start, data_, source);
  if (!got) return std::unexpected(got.error());
  if (*got == 0) return std::unexpected(past_end(id));
  return std::span<const std::byte>(data_).first(*got);
}

std::expected<void, CfbError> Sectors::append_run(std::uint32_t first, std::uint32_t count,
                                                  std::uint64_t max_bytes,
                                                  std::vector<std::byte>& out, ByteSource& source) {
  const std::uint64_t start = std::uint64_t{first} * size_;
  const auto want = static_cast<std::size_t>(
      std::min({std::uint64_t{count} * size_, capacity_ - start, max_bytes}));
  const std::size_t old_size = out.size();
  if (out.capacity() >= old_size + want) prefault(out.data() + old_size, want);
  out.resize(old_size + want);
  auto got = read_into(start, std::span(out).subspan(old_size), source);
  out.resize(old_size + (got ? *got : 0));
  if (!got) return std::unexpected(got.error());
  if (*got == 0 && want > 0) return std::unexpected(past_end(first));
  return {};
}

std::expected<std::span<const std::byte>, CfbError> get_table_sector(Sectors& sectors,
                                                                     std::uint32_t id,
                                                                     CfbTable table,
                                                                     ByteSource& source) {
  auto sector = sectors.get(id, source);
  if (sector && sector->size() != sectors.size()) return std::unexpected(CfbError::TableCut{table});
  return sector;
}

void append_sector_numbers(std::span<const std::byte> bytes, std::vector<std::uint32_t>& out) {
  ByteCursor cursor(bytes);
  while (cursor.remaining() >= kSectorNumberSize) out.push_back(cursor.u32le());
}

Table::Table(CfbTable which, std::vector<std::uint32_t> entries,
             std::vector<std::uint32_t> sector_ids, Sectors file_sectors)
    : which_(which),
      entries_(std::move(entries)),
      sector_ids_(std::move(sector_ids)),
      first_slot_(sector_ids_.size(), kNotLoaded),
      file_sectors_(std::move(file_sectors)) {}

Table Table::whole(CfbTable which, std::vector<std::uint32_t> entries) {
  return Table(which, std::move(entries), {}, Sectors::over_bytes(kMiniSectorSize, {}));
}

Table Table::on_demand(CfbTable which, std::vector<std::uint32_t> sector_ids,
                       Sectors file_sectors) {
  return Table(which, {}, std::move(sector_ids), std::move(file_sectors));
}

std::expected<std::size_t, CfbError> Table::locate(std::uint32_t id, ByteSource& source) {
  if (sector_ids_.empty()) {
    if (id >= entries_.size()) return std::unexpected(CfbError::LinkOutsideTable{which_, id});
    return id;
  }
  const std::size_t per_sector = file_sectors_.size() / kSectorNumberSize;
  const std::size_t k = id / per_sector;
  if (k >= sector_ids_.size()) return std::unexpected(CfbError::LinkOutsideTable{which_, id});
  if (first_slot_[k] == kNotLoaded) {
    auto sector = get_table_sector(file_sectors_, sector_ids_[k], which_, source);
    if (!sector) return std::unexpected(sector.error());
    first_slot_[k] = entries_.size();
    append_sector_numbers(*sector, entries_);
  }
  return first_slot_[k] + id % per_sector;
}

std::expected<std::vector<std::byte>, CfbError> read_chain(Sectors& sectors, Table& table,
                                                           std::uint32_t start, ByteSource& source,
                                                           std::uint64_t limit) {
  const std::uint64_t wanted = limit == 0 ? std::numeric_limits<std::uint64_t>::max() : limit;
  std::vector<std::byte> out;
  if (limit != 0) {
    const std::uint64_t held = sectors.sector_count() * sectors.size();
    out.reserve(static_cast<std::size_t>(std::min({limit, held, kLargestReserve})));
    advise_huge_pages(out.data(), out.capacity());
  }
  // A chain that does not loop passes each table entry at most once; one bit per entry loaded
  // catches the first repeated sector.
  std::vector<bool> visited;
  for (std::uint32_t id = start; id != kEndOfChain && out.size() < wanted;) {
    // A run of sectors that each link to the next one is read at once.
    const std::uint32_t first = id;
    std::uint32_t count = 0;
    const std::uint64_t run_limit = std::min(wanted - out.size(), kLargestRead);
    do {
      auto slot = table.locate(id, source);
      if (!slot) return std::unexpected(slot.error());
      visited.resize(table.loaded());
      if (visited[*slot]) return std::unexpected(CfbError::EndlessChain{table.which()});
      visited[*slot] = true;
      if (sectors.starts_past_end(id)) return std::unexpected(sectors.past_end(id));
      ++count;
      id = table.at(*slot);
    } while (id != kEndOfChain && id - first == count &&
             std::uint64_t{count} * sectors.size() < run_limit);
    if (auto run = sectors.append_run(first, count, run_limit, out, source); !run)
      return std::unexpected(run.error());
  }
  return out;
}

}  // namespace workbook_reader::cfb
