#include "workbook_reader/cfb.h"

#include <algorithm>
#include <array>

#include "text/hex.h"
#include "workbook_reader/byte_cursor.h"
#include "workbook_reader/xls_encoding.h"

namespace workbook_reader {
namespace {

constexpr std::uint64_t kSignature = 0xE11AB1A1E011CFD0;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::size_t kDirectoryEntrySize = 128;
constexpr std::size_t kMiniSectorSize = 64;
// Streams below this size live in the mini stream; the header's own cutoff field is not read.
constexpr std::uint64_t kMiniStreamCutoff = 4096;

std::string table_name(CfbTable table) {
  switch (table) {
    case CfbTable::Difat: return "DIFAT";
    case CfbTable::Fat: return "FAT";
    case CfbTable::MiniFat: return "mini FAT";
  }
  return "FAT";  // not reached: every table is handled above
}

std::string table_debug(CfbTable table) {
  switch (table) {
    case CfbTable::Difat: return "Difat";
    case CfbTable::Fat: return "Fat";
    case CfbTable::MiniFat: return "MiniFat";
  }
  return "Fat";  // not reached: every table is handled above
}

// The fields of the container header that the reader uses.
struct Header {
  std::uint16_t version;
  std::size_t sector_size;
  std::uint32_t dir_len;
  std::uint32_t dir_start;
  std::uint32_t mini_fat_len;
  std::uint32_t mini_fat_start;
  std::uint32_t difat_start;
  std::vector<std::uint32_t> difat;  // the 109 entries held in the header
};

// Consecutive little-endian 32-bit values; the caller has checked that the length is a
// multiple of 4.
void append_u32s(std::span<const std::byte> bytes, std::vector<std::uint32_t>& out) {
  ByteCursor cursor(bytes);
  while (cursor.remaining() >= 4) out.push_back(cursor.u32le());
}

// Reads and checks the header in this order: its 512 bytes, the signature, the sector shift
// (then, for 4096-byte sectors, the rest of the first sector), the mini sector shift.
std::expected<Header, CfbError> read_header(ByteSource& source) {
  std::array<std::byte, kHeaderSize> bytes;
  if (auto read = source.read_exact_at(0, bytes); !read) return std::unexpected(read.error());
  ByteCursor cursor(bytes);
  // The header is read whole, so none of these fixed-offset reads can run short.
  auto u16_at = [&](std::size_t at) {
    cursor.seek(at);
    return cursor.u16le();
  };
  auto u32_at = [&](std::size_t at) {
    cursor.seek(at);
    return cursor.u32le();
  };

  if (cursor.u64le() != kSignature) return std::unexpected(CfbError::Ole{});
  Header header{};
  header.version = u16_at(26);
  const std::uint16_t sector_shift = u16_at(30);
  if (sector_shift != 0x09 && sector_shift != 0x0C)
    return std::unexpected(CfbError::Invalid{"sector shift", "0x09 or 0x0C", sector_shift});
  header.sector_size = std::size_t{1} << sector_shift;
  if (header.sector_size > kHeaderSize) {
    // With 4096-byte sectors the header fills the whole first sector.
    std::vector<std::byte> rest(header.sector_size - kHeaderSize);
    if (auto read = source.read_exact_at(kHeaderSize, rest); !read)
      return std::unexpected(read.error());
  }
  const std::uint16_t mini_shift = u16_at(32);
  if (mini_shift != 0x06)
    return std::unexpected(CfbError::Invalid{"minisector shift", "0x06", mini_shift});
  header.dir_len = u32_at(40);
  header.dir_start = u32_at(48);
  header.mini_fat_start = u32_at(60);
  header.mini_fat_len = u32_at(64);
  header.difat_start = u32_at(68);
  cursor.seek(76);
  append_u32s(cursor.rest(), header.difat);
  return header;
}

// A table sector must be whole: a cut one would leave its last entries undefined.
std::expected<std::span<const std::byte>, CfbError> get_table_sector(Sectors& sectors,
                                                                     std::uint32_t id,
                                                                     CfbTable table,
                                                                     ByteSource& source) {
  auto sector = sectors.get(id, source);
  if (sector && sector->size() != sectors.size()) return std::unexpected(CfbError::TableCut{table});
  return sector;
}

// Appends the DIFAT sectors' entries to the header's. The last entry of each DIFAT sector links
// to the next one and is not a FAT sector. DIFAT sectors are distinct sectors of the file, so
// a walk longer than the file has sectors loops.
std::expected<void, CfbError> read_difat(Header& header, Sectors& sectors, ByteSource& source) {
  const std::uint64_t file_sectors = (sectors.capacity() + sectors.size() - 1) / sectors.size();
  std::uint32_t id = header.difat_start;
  for (std::uint64_t steps = 0; id < kMaxRegularSector; ++steps) {
    if (steps > file_sectors) return std::unexpected(CfbError::EndlessChain{CfbTable::Difat});
    auto sector = get_table_sector(sectors, id, CfbTable::Difat, source);
    if (!sector) return std::unexpected(sector.error());
    append_u32s(*sector, header.difat);
    id = header.difat.back();
    header.difat.pop_back();
  }
  return {};
}

// The FAT, from the sectors the DIFAT lists. Entries past the last sector of the file can only
// lead past its end, so FAT sectors beyond those the file's size needs are not read: a hostile
// DIFAT listing one sector a million times cannot grow the table beyond the file.
std::expected<std::vector<std::uint32_t>, CfbError> read_fat(const Header& header, Sectors& sectors,
                                                             ByteSource& source) {
  const std::uint64_t entries_per_sector = sectors.size() / 4;
  const std::uint64_t file_sectors = (sectors.capacity() + sectors.size() - 1) / sectors.size();
  const std::uint64_t max_fat_sectors =
      (file_sectors + entries_per_sector - 1) / entries_per_sector;
  std::vector<std::uint32_t> fats;
  std::uint64_t fat_sectors = 0;
  for (const std::uint32_t id : header.difat) {
    if (id >= kMaxRegularSector) continue;  // free, end of chain, DIFAT mark, reserved
    if (fat_sectors++ == max_fat_sectors) break;
    auto sector = get_table_sector(sectors, id, CfbTable::Fat, source);
    if (!sector) return std::unexpected(sector.error());
    append_u32s(*sector, fats);
  }
  return fats;
}

std::vector<Directory> split_directory(std::span<const std::byte> bytes, std::size_t sector_size) {
  // A last entry cut short by the end of the file holds no usable name, start and size: it is
  // left out, so that a stream it would have named is reported as not found.
  std::vector<Directory> directories;
  directories.reserve(bytes.size() / kDirectoryEntrySize);
  for (std::size_t at = 0; bytes.size() - at >= kDirectoryEntrySize; at += kDirectoryEntrySize)
    directories.push_back(
        Directory::from_slice(bytes.subspan(at, kDirectoryEntrySize), sector_size));
  return directories;
}

}  // namespace

std::string CfbError::display() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return "I/O error: " + e.error.display(); }
    std::string operator()(const Ole&) const {
      return "Invalid OLE signature (not an office document?)";
    }
    std::string operator()(const EmptyRootDir&) const { return "Empty Root directory"; }
    std::string operator()(const StreamNotFound& e) const {
      return "Cannot find " + e.name + " stream";
    }
    std::string operator()(const Invalid& e) const {
      return "Invalid " + e.name + ", expecting " + e.expected + " found " + hex_upper(e.found);
    }
    std::string operator()(const CodePageNotFound& e) const {
      return "Codepage " + hex_upper(e.codepage) + " not found";
    }
    std::string operator()(const EndlessChain& e) const {
      return "Sector chain in the " + table_name(e.table) + " does not end";
    }
    std::string operator()(const LinkOutsideTable& e) const {
      return "Sector " + hex_upper(e.sector) + " is outside the " + table_name(e.table);
    }
    std::string operator()(const SectorPastEnd& e) const {
      return "Sector " + hex_upper(e.sector) + " lies past the end of the file";
    }
    std::string operator()(const MiniSectorPastEnd& e) const {
      return "Mini sector " + hex_upper(e.sector) + " lies past the end of the mini stream";
    }
    std::string operator()(const TableCut& e) const {
      return table_name(e.table) + " sector cut short by the end of the file";
    }
  };
  return std::visit(Visitor{}, value_);
}

std::string CfbError::debug() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return "Io(" + e.error.display() + ")"; }
    std::string operator()(const Ole&) const { return "Ole"; }
    std::string operator()(const EmptyRootDir&) const { return "EmptyRootDir"; }
    std::string operator()(const StreamNotFound& e) const {
      return "StreamNotFound(\"" + e.name + "\")";
    }
    std::string operator()(const Invalid& e) const {
      return "Invalid { name: \"" + e.name + "\", expected: \"" + e.expected +
             "\", found: " + std::to_string(e.found) + " }";
    }
    std::string operator()(const CodePageNotFound& e) const {
      return "CodePageNotFound(" + std::to_string(e.codepage) + ")";
    }
    std::string operator()(const EndlessChain& e) const {
      return "EndlessChain(" + table_debug(e.table) + ")";
    }
    std::string operator()(const LinkOutsideTable& e) const {
      return "LinkOutsideTable(" + table_debug(e.table) + ", " + std::to_string(e.sector) + ")";
    }
    std::string operator()(const SectorPastEnd& e) const {
      return "SectorPastEnd(" + std::to_string(e.sector) + ")";
    }
    std::string operator()(const MiniSectorPastEnd& e) const {
      return "MiniSectorPastEnd(" + std::to_string(e.sector) + ")";
    }
    std::string operator()(const TableCut& e) const {
      return "TableCut(" + table_debug(e.table) + ")";
    }
  };
  return std::visit(Visitor{}, value_);
}

Directory Directory::from_slice(std::span<const std::byte> entry, std::size_t sector_size) {
  ByteCursor cursor(entry);
  Directory directory{};
  // The code-page decoder honours a leading byte-order mark and replaces malformed units.
  static const auto utf16 = XlsEncoding::from_codepage(1200);
  directory.name = utf16->decode_all(cursor.bytes(64), WidthMode::TwoByte);
  if (const auto nul = directory.name.find('\0'); nul != std::string::npos)
    directory.name.resize(nul);
  cursor.seek(116);
  directory.start = cursor.u32le();
  directory.len = sector_size == 512 ? cursor.u32le() : cursor.u64le();
  // Entries are cut from whole 128-byte slices; a shorter one names nothing.
  if (cursor.failed()) return Directory{{}, kEndOfChain, 0};
  return directory;
}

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

std::expected<Cfb, CfbError> Cfb::open(ByteSource& source) {
  auto header = read_header(source);
  if (!header) return std::unexpected(header.error());
  const std::size_t sector_size = header->sector_size;
  auto sectors = Sectors::over_file(sector_size, sector_size, source.size());
  if (auto difat = read_difat(*header, sectors, source); !difat)
    return std::unexpected(difat.error());
  auto fats = read_fat(*header, sectors, source);
  if (!fats) return std::unexpected(fats.error());

  // With the usual directory length of 0 (version 3) the chain is not cut.
  auto directory_bytes = sectors.get_chain(header->dir_start, *fats, CfbTable::Fat, source,
                                           std::uint64_t{header->dir_len} * sector_size);
  if (!directory_bytes) return std::unexpected(directory_bytes.error());
  auto directories = split_directory(*directory_bytes, sector_size);
  if (directories.empty() || (header->version != 3 && directories[0].start == kEndOfChain))
    return std::unexpected(CfbError::EmptyRootDir{});

  const Directory& root = directories[0];
  auto mini_stream = sectors.get_chain(root.start, *fats, CfbTable::Fat, source, root.len);
  if (!mini_stream) return std::unexpected(mini_stream.error());
  auto mini_fat_bytes = sectors.get_chain(header->mini_fat_start, *fats, CfbTable::Fat, source,
                                          std::uint64_t{header->mini_fat_len} * sector_size);
  if (!mini_fat_bytes) return std::unexpected(mini_fat_bytes.error());
  if (mini_fat_bytes->size() % 4 != 0)
    return std::unexpected(CfbError::TableCut{CfbTable::MiniFat});
  std::vector<std::uint32_t> mini_fats;
  append_u32s(*mini_fat_bytes, mini_fats);

  return Cfb(std::move(directories), std::move(sectors), std::move(*fats),
             Sectors::over_bytes(kMiniSectorSize, std::move(*mini_stream)), std::move(mini_fats));
}

bool Cfb::has_directory(std::string_view name) const {
  return std::any_of(directories_.begin(), directories_.end(),
                     [&](const Directory& d) { return d.name == name; });
}

std::expected<std::vector<std::byte>, CfbError> Cfb::get_stream(std::string_view name,
                                                                ByteSource& source) {
  const auto entry = std::find_if(directories_.begin(), directories_.end(),
                                  [&](const Directory& d) { return d.name == name; });
  if (entry == directories_.end())
    return std::unexpected(CfbError::StreamNotFound{std::string(name)});
  if (entry->len < kMiniStreamCutoff)
    return mini_sectors_.get_chain(entry->start, mini_fats_, CfbTable::MiniFat, source, entry->len);
  return sectors_.get_chain(entry->start, fats_, CfbTable::Fat, source, entry->len);
}

}  // namespace workbook_reader
