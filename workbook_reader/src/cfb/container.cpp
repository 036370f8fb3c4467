#include "cfb/container.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "cfb/cfb_format.h"
#include "workbook_reader/byte_cursor.h"
#include "workbook_reader/xls_encoding.h"

namespace workbook_reader::cfb {
namespace {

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

// Reads and checks the header in this order: its 512 bytes, the signature, the sector shift
// (then, for 4096-byte sectors, the rest of the first sector), the mini sector shift.
std::expected<Header, CfbError> read_header(ByteSource& source) {
  std::array<std::byte, kHeaderSize> bytes;
  if (auto read = source.read_exact_at(0, bytes); !read) return std::unexpected(read.error());
  // The header is read whole, so none of its fixed fields can run short.
  ByteCursor cursor(bytes);
  auto u16_field = [&](std::size_t field) {
    cursor.seek(field);
    return cursor.u16le();
  };
  auto u32_field = [&](std::size_t field) {
    cursor.seek(field);
    return cursor.u32le();
  };

  if (cursor.u64le() != kHeaderSignature) return std::unexpected(CfbError::Ole{});
  Header header{};
  header.version = u16_field(header_field::kMajorVersion);
  const std::uint16_t sector_shift = u16_field(header_field::kSectorShift);
  if (sector_shift != kSectorShift512 && sector_shift != kSectorShift4096)
    return std::unexpected(CfbError::Invalid{"sector shift", "0x09 or 0x0C", sector_shift});
  header.sector_size = std::size_t{1} << sector_shift;
  if (header.sector_size > kHeaderSize) {
    // With 4096-byte sectors the header fills the whole first sector.
    std::vector<std::byte> rest(header.sector_size - kHeaderSize);
    if (auto read = source.read_exact_at(kHeaderSize, rest); !read)
      return std::unexpected(read.error());
  }
  const std::uint16_t mini_shift = u16_field(header_field::kMiniSectorShift);
  if (mini_shift != kMiniSectorShift)
    return std::unexpected(CfbError::Invalid{"minisector shift", "0x06", mini_shift});
  header.dir_len = u32_field(header_field::kNumberOfDirectorySectors);
  header.dir_start = u32_field(header_field::kFirstDirectorySectorLocation);
  header.mini_fat_start = u32_field(header_field::kFirstMiniFatSectorLocation);
  header.mini_fat_len = u32_field(header_field::kNumberOfMiniFatSectors);
  header.difat_start = u32_field(header_field::kFirstDifatSectorLocation);
  cursor.seek(header_field::kDifat);
  append_sector_numbers(cursor.bytes(kHeaderDifatEntries * kSectorNumberSize), header.difat);
  return header;
}

// Appends the DIFAT sectors' entries to the header's. The last entry of each DIFAT sector links
// to the next one and is not a FAT sector. DIFAT sectors are distinct sectors of the file: a
// walk that comes back to one loops.
std::expected<void, CfbError> read_difat(Header& header, Sectors& sectors, ByteSource& source) {
  std::unordered_set<std::uint32_t> visited;
  for (std::uint32_t id = header.difat_start; id < kMaxRegSect;) {
    if (!visited.insert(id).second) return std::unexpected(CfbError::EndlessChain{CfbTable::Difat});
    auto sector = get_table_sector(sectors, id, CfbTable::Difat, source);
    if (!sector) return std::unexpected(sector.error());
    append_sector_numbers(*sector, header.difat);
    id = header.difat.back();
    header.difat.pop_back();
  }
  return {};
}

// The FAT, whose sectors the DIFAT lists, each read when a chain first needs it. Entries past
// the last sector of the file, or past the last sector number, can only lead past its end, so
// FAT sectors beyond those are left out: a hostile DIFAT listing one sector a million times
// cannot make the table longer than the file.
Table fat_table(const Header& header, const Sectors& sectors) {
  const std::uint64_t entries_per_sector = sectors.size() / kSectorNumberSize;
  const std::uint64_t sector_numbers = std::uint64_t{1} << 32;
  const std::uint64_t max_fat_sectors =
      (std::min(sectors.sector_count(), sector_numbers) + entries_per_sector - 1) /
      entries_per_sector;
  std::vector<std::uint32_t> fat_sectors;
  for (const std::uint32_t id : header.difat) {
    if (id >= kMaxRegSect) continue;  // free, end of chain, DIFAT mark, reserved
    if (fat_sectors.size() == max_fat_sectors) break;
    fat_sectors.push_back(id);
  }
  return Table::on_demand(CfbTable::Fat, std::move(fat_sectors), sectors);
}

std::vector<DirectoryEntry> split_directory(std::span<const std::byte> bytes,
                                            std::size_t sector_size) {
  // A last entry cut short by the end of the file holds no usable name, start and size: it is
  // left out, so that a stream it would have named is reported as not found.
  std::vector<DirectoryEntry> entries;
  entries.reserve(bytes.size() / kDirectoryEntrySize);
  for (std::size_t at = 0; bytes.size() - at >= kDirectoryEntrySize; at += kDirectoryEntrySize)
    entries.push_back(
        DirectoryEntry::from_slice(bytes.subspan(at, kDirectoryEntrySize), sector_size));
  return entries;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

DirectoryEntry DirectoryEntry::from_slice(std::span<const std::byte> entry,
                                          std::size_t sector_size) {
  ByteCursor cursor(entry);
  DirectoryEntry directory{};
  // The code-page decoder honours a leading byte-order mark and replaces malformed units.
  static const auto utf16 = XlsEncoding::from_codepage(1200);
  cursor.seek(entry_field::kDirectoryEntryName);
  directory.name =
      utf16->decode_all(cursor.bytes(entry_field::kDirectoryEntryNameSize), WidthMode::TwoByte);
  if (const auto nul = directory.name.find('\0'); nul != std::string::npos)
    directory.name.resize(nul);
  cursor.seek(entry_field::kStartingSectorLocation);
  directory.start = cursor.u32le();
  cursor.seek(entry_field::kStreamSize);
  const bool size_is_32_bit = sector_size == std::size_t{1} << kSectorShift512;
  directory.len = size_is_32_bit ? cursor.u32le() : cursor.u64le();
  // Entries are cut from whole 128-byte slices; a shorter one names nothing.
  if (cursor.failed()) return DirectoryEntry{{}, kEndOfChain, 0};
  return directory;
}

std::expected<Container, CfbError> Container::open(ByteSource& source) {
  auto header = read_header(source);
  if (!header) return std::unexpected(header.error());
  const std::size_t sector_size = header->sector_size;
  // Sector 0 follows the header's block, which is one sector long.
  auto sectors = Sectors::over_file(sector_size, sector_size, source.size());
  if (auto difat = read_difat(*header, sectors, source); !difat)
    return std::unexpected(difat.error());
  Table fats = fat_table(*header, sectors);

  // With the usual directory length of 0 (version 3) the chain is not cut.
  auto directory_bytes = read_chain(sectors, fats, header->dir_start, source,
                                    std::uint64_t{header->dir_len} * sector_size);
  if (!directory_bytes) return std::unexpected(directory_bytes.error());
  auto entries = split_directory(*directory_bytes, sector_size);
  if (entries.empty() || (header->version != kMajorVersion3 && entries[0].start == kEndOfChain))
    return std::unexpected(CfbError::EmptyRootDir{});

  const DirectoryEntry& root = entries[0];
  auto mini_stream = read_chain(sectors, fats, root.start, source, root.len);
  if (!mini_stream) return std::unexpected(mini_stream.error());
  auto mini_fat_bytes = read_chain(sectors, fats, header->mini_fat_start, source,
                                   std::uint64_t{header->mini_fat_len} * sector_size);
  if (!mini_fat_bytes) return std::unexpected(mini_fat_bytes.error());
  if (mini_fat_bytes->size() % kSectorNumberSize != 0)
    return std::unexpected(CfbError::TableCut{CfbTable::MiniFat});
  std::vector<std::uint32_t> mini_fats;
  append_sector_numbers(*mini_fat_bytes, mini_fats);

  return Container(std::move(entries), std::move(sectors), std::move(fats),
                   Sectors::over_bytes(kMiniSectorSize, std::move(*mini_stream)),
                   Table::whole(CfbTable::MiniFat, std::move(mini_fats)));
}

// [MS-CFB] compares directory names without regard to case, and some writers spell the
// workbook stream "BOOK". An entry spelled exactly as asked comes first; otherwise the first
// whose name matches with ASCII letters folded (the names the readers ask for are ASCII).
const DirectoryEntry* Container::find_entry(std::string_view name) const {
  const auto exact = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const DirectoryEntry& e) { return e.name == name; });
  if (exact != entries_.end()) return &*exact;
  const auto folded = std::find_if(entries_.begin(), entries_.end(), [&](const DirectoryEntry& e) {
    return equal_ignoring_ascii_case(e.name, name);
  });
  return folded == entries_.end() ? nullptr : &*folded;
}

bool Container::has_entry(std::string_view name) const { return find_entry(name) != nullptr; }

std::expected<std::vector<std::byte>, CfbError> Container::get_stream(std::string_view name,
                                                                      ByteSource& source) {
  const DirectoryEntry* entry = find_entry(name);
  if (entry == nullptr) return std::unexpected(CfbError::StreamNotFound{std::string(name)});
  if (entry->len < kMiniStreamCutoffSize)
    return read_chain(mini_sectors_, mini_fats_, entry->start, source, entry->len);
  return read_chain(sectors_, fats_, entry->start, source, entry->len);
}

}  // namespace workbook_reader::cfb
