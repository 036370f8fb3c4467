#include "cfb/sectors.h"

#include <algorithm>

#include "cfb/cfb_format.h"

namespace workbook_reader::cfb {

Sectors Sectors::over_file(std::size_t size, std::uint64_t base, std::uint64_t file_len) {
  Sectors sectors(size, base, file_len > base ? file_len - base : 0, false);
  // The file is read in order and mostly whole: one allocation for all of it.
  sectors.data_.reserve(static_cast<std::size_t>(sectors.capacity_));
  return sectors;
}

Sectors Sectors::over_bytes(std::size_t size, std::vector<std::byte> data) {
  Sectors sectors(size, 0, data.size(), true);
  sectors.data_ = std::move(data);
  return sectors;
}

std::expected<void, CfbError> Sectors::fill_to(std::uint64_t end, ByteSource& source) {
  std::size_t filled = data_.size();
  if (end <= filled) return {};
  data_.resize(static_cast<std::size_t>(end));
  while (filled < data_.size()) {
    auto read = source.read_at(base_ + filled, std::span(data_).subspan(filled));
    if (!read || *read == 0) {
      data_.resize(filled);  // a file that shrank since its size was taken ends here
      if (!read) return std::unexpected(read.error());
      break;
    }
    filled += *read;
  }
  return {};
}

std::expected<std::span<const std::byte>, CfbError> Sectors::get(std::uint32_t id,
                                                                 ByteSource& source) {
  const std::uint64_t start = std::uint64_t{id} * size_;
  auto past_end = [&]() -> CfbError {
    if (mini_) return CfbError::MiniSectorPastEnd{id};
    return CfbError::SectorPastEnd{id};
  };
  if (start >= capacity_) return std::unexpected(past_end());
  const std::uint64_t end = std::min<std::uint64_t>(start + size_, capacity_);
  if (auto filled = fill_to(end, source); !filled) return std::unexpected(filled.error());
  if (start >= data_.size()) return std::unexpected(past_end());
  const auto at = static_cast<std::size_t>(start);
  return std::span<const std::byte>(data_).subspan(
      at, std::min<std::size_t>(static_cast<std::size_t>(end), data_.size()) - at);
}

std::expected<std::vector<std::byte>, CfbError> Sectors::get_chain(
    std::uint32_t start, std::span<const std::uint32_t> table, CfbTable which, ByteSource& source,
    std::uint64_t limit) {
  std::vector<std::byte> out;
  // Reserved by what the data can hold, never by the size a file declares.
  if (limit != 0) out.reserve(static_cast<std::size_t>(std::min(limit, capacity_)));
  // A chain that does not loop visits each table entry at most once; one bit per entry
  // catches the first repeated sector.
  std::vector<bool> visited(table.size());
  for (std::uint32_t id = start; id != kEndOfChain;) {
    if (limit != 0 && out.size() >= limit) break;  // the bytes past the size are never used
    if (id >= table.size()) return std::unexpected(CfbError::LinkOutsideTable{which, id});
    if (visited[id]) return std::unexpected(CfbError::EndlessChain{which});
    visited[id] = true;
    auto sector = get(id, source);
    if (!sector) return std::unexpected(sector.error());
    out.insert(out.end(), sector->begin(), sector->end());
    id = table[id];
  }
  if (limit != 0 && out.size() > limit) out.resize(static_cast<std::size_t>(limit));
  return out;
}

}  // namespace workbook_reader::cfb
