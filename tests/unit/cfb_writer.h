// Test helper: writes Compound Files and BIFF record streams in memory, so that container and
// workbook tests build their fixtures in code and patch single fields to make them hostile.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "workbook_reader/io.h"

namespace workbook_reader::test_support {

using Bytes = std::vector<std::byte>;

// Little-endian byte assembly: Le().u16(1).u32(2).ascii("name").
struct Le {
  Bytes v;
  Le& u8(unsigned x) {
    v.push_back(static_cast<std::byte>(x & 0xFF));
    return *this;
  }
  Le& u16(unsigned x) { return u8(x).u8(x >> 8); }
  Le& u32(std::uint32_t x) { return u16(x & 0xFFFF).u16(x >> 16); }
  Le& u64(std::uint64_t x) {
    return u32(static_cast<std::uint32_t>(x)).u32(static_cast<std::uint32_t>(x >> 32));
  }
  Le& ascii(std::string_view s) {
    for (char c : s) u8(static_cast<unsigned char>(c));
    return *this;
  }
  Le& utf16(std::u16string_view s) {
    for (char16_t c : s) u16(c);
    return *this;
  }
  Le& bytes(const Bytes& b) {
    v.insert(v.end(), b.begin(), b.end());
    return *this;
  }
  Le& zeros(std::size_t n) {
    v.insert(v.end(), n, std::byte{0});
    return *this;
  }
  operator Bytes() const { return v; }
};

// A string without count (the count stands elsewhere): the flag byte, then the characters in
// one-byte (low bytes) or two-byte form.
inline Bytes string_no_cch(std::u16string_view text, bool two_byte) {
  Le le;
  le.u8(two_byte ? 1 : 0);
  for (char16_t c : text) two_byte ? le.u16(c) : le.u8(c);
  return le;
}

// A short string: count byte, flag byte, characters.
inline Bytes short_string(std::u16string_view text, bool two_byte) {
  return Le().u8(static_cast<unsigned>(text.size())).bytes(string_no_cch(text, two_byte));
}

inline std::unique_ptr<ByteSource> source_of(Bytes bytes) {
  return std::make_unique<MemorySource>(std::move(bytes));
}

// A BIFF record stream.
struct Biff {
  Bytes v;
  Biff& record(std::uint16_t type, const Bytes& data) {
    v = Le{v}.u16(type).u16(static_cast<unsigned>(data.size())).bytes(data);
    return *this;
  }
  // A record whose data goes on in Continue records (type 0x003C), one per part.
  Biff& continued(std::uint16_t type, const Bytes& first, const std::vector<Bytes>& parts) {
    record(type, first);
    for (const auto& part : parts) record(0x003C, part);
    return *this;
  }
  operator Bytes() const { return v; }
};

struct CfbStream {
  std::string name;
  Bytes data;
};

struct CfbOptions {
  unsigned sector_shift = 9;  // 9: 512-byte sectors, 12: 4096-byte sectors
  std::uint16_t major_version = 3;
  bool difat_in_sector = false;  // list the FAT sectors in a DIFAT sector, not the header
};

// A written container and where its parts lie, for tests that patch it.
struct CfbImage {
  Bytes bytes;
  std::size_t sector_size = 512;
  std::uint32_t difat_start = 0xFFFFFFFE;
  std::uint32_t dir_start = 0;
  std::uint32_t mini_fat_start = 0xFFFFFFFE;
  std::uint32_t mini_stream_start = 0xFFFFFFFE;
  std::vector<std::uint32_t> fat_sectors;
  std::vector<std::uint32_t> stream_starts;  // per stream: its first (mini) sector

  std::size_t sector_offset(std::uint32_t id) const { return (std::size_t{id} + 1) * sector_size; }
  void set_u32(std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::byte>(value >> (8 * i));
  }
  void set_u16(std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::byte>(value);
    bytes[offset + 1] = static_cast<std::byte>(value >> 8);
  }
  // The FAT entry of `sector` (the FAT sectors are the first sectors, in order).
  void set_fat(std::uint32_t sector, std::uint32_t next) {
    const std::size_t per_sector = sector_size / 4;
    set_u32(sector_offset(fat_sectors[sector / per_sector]) + 4 * (sector % per_sector), next);
  }
  // The mini FAT entry of `mini_sector` (the mini FAT fits one sector in these fixtures).
  void set_mini_fat(std::uint32_t mini_sector, std::uint32_t next) {
    set_u32(sector_offset(mini_fat_start) + 4 * mini_sector, next);
  }
  // The byte offset of field `at` in directory entry `index` (entries of the first sector).
  std::size_t dir_entry(std::size_t index, std::size_t at = 0) const {
    return sector_offset(dir_start) + 128 * index + at;
  }
};

namespace detail {

inline std::uint32_t sectors_for(std::size_t bytes, std::size_t size) {
  return static_cast<std::uint32_t>((bytes + size - 1) / size);
}

// Chains `count` consecutive sectors from `first` in `table`.
inline void chain(std::vector<std::uint32_t>& table, std::uint32_t first, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i)
    table[first + i] = i + 1 == count ? 0xFFFFFFFE : first + i + 1;
}

inline Bytes directory_entry(std::u16string_view name, unsigned type, std::uint32_t start,
                             std::uint64_t size, std::uint32_t right, std::uint32_t child,
                             std::size_t sector_size) {
  Le e;
  e.utf16(name).zeros(64 - 2 * name.size());
  e.u16(name.empty() ? 0 : static_cast<unsigned>(2 * name.size() + 2)).u8(type).u8(1);
  e.u32(0xFFFFFFFF).u32(right).u32(child).zeros(16 + 4 + 8 + 8).u32(start);
  if (sector_size == 512)
    e.u32(static_cast<std::uint32_t>(size)).u32(0);
  else
    e.u64(size);
  return e;
}

// A stream name in UTF-8 as the directory stores it, in UTF-16 (characters of the basic plane).
inline std::u16string widen(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    unsigned unit = length == 1 ? lead : lead & (length == 2 ? 0x1Fu : 0x0Fu);
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
      unit = unit << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    out += static_cast<char16_t>(unit);
    i += length;
  }
  return out;
}

}  // namespace detail

// Writes a container holding `streams`: streams below 4096 bytes in the mini stream, the
// others in regular sectors. Sector order: FAT, DIFAT (when asked), directory, mini FAT, mini
// stream, then each regular stream.
inline CfbImage write_cfb(const std::vector<CfbStream>& streams, CfbOptions options = {}) {
  using detail::sectors_for;
  CfbImage image;
  const std::size_t ss = std::size_t{1} << options.sector_shift;
  image.sector_size = ss;

  // Mini streams first: their mini sectors and the mini FAT.
  std::vector<std::uint32_t> mini_fat;
  Bytes mini_stream;
  for (const auto& s : streams) {
    if (s.data.size() >= 4096) continue;
    const std::uint32_t count = sectors_for(s.data.size(), 64);
    const auto first = static_cast<std::uint32_t>(mini_fat.size());
    mini_fat.resize(mini_fat.size() + count);
    detail::chain(mini_fat, first, count);
    mini_stream.insert(mini_stream.end(), s.data.begin(), s.data.end());
    mini_stream.resize(64 * mini_fat.size());
  }
  const std::uint32_t dir_sectors = sectors_for(128 * (streams.size() + 1), ss);
  const std::uint32_t mini_fat_sectors = sectors_for(4 * mini_fat.size(), ss);
  const std::uint32_t mini_stream_sectors = sectors_for(mini_stream.size(), ss);
  std::uint32_t content = dir_sectors + mini_fat_sectors + mini_stream_sectors;
  for (const auto& s : streams)
    if (s.data.size() >= 4096) content += sectors_for(s.data.size(), ss);
  const std::uint32_t difat_sectors = options.difat_in_sector ? 1 : 0;
  std::uint32_t fat_sectors = 1;
  while (fat_sectors * (ss / 4) < content + fat_sectors + difat_sectors) ++fat_sectors;
  const std::uint32_t total = content + fat_sectors + difat_sectors;

  std::vector<std::uint32_t> fat(fat_sectors * (ss / 4), 0xFFFFFFFF);
  std::uint32_t next = 0;
  for (; next < fat_sectors; ++next) {
    fat[next] = 0xFFFFFFFD;
    image.fat_sectors.push_back(next);
  }
  if (options.difat_in_sector) {
    image.difat_start = next;
    fat[next++] = 0xFFFFFFFC;
  }
  image.dir_start = next;
  detail::chain(fat, next, dir_sectors);
  next += dir_sectors;
  if (mini_fat_sectors > 0) {
    image.mini_fat_start = next;
    detail::chain(fat, next, mini_fat_sectors);
    next += mini_fat_sectors;
  }
  if (mini_stream_sectors > 0) {
    image.mini_stream_start = next;
    detail::chain(fat, next, mini_stream_sectors);
    next += mini_stream_sectors;
  }

  // Sector contents, in the order laid out above.
  std::vector<Bytes> body(total, Bytes(ss, std::byte{0}));
  auto write_at = [&](std::uint32_t first, const Bytes& data) {
    for (std::size_t i = 0; i < data.size(); ++i) body[first + i / ss][i % ss] = data[i];
  };
  Bytes directory;
  std::uint32_t mini_next = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const auto& s = streams[i];
    std::uint32_t start = 0xFFFFFFFE;
    if (s.data.size() < 4096) {
      if (!s.data.empty()) start = mini_next;
      mini_next += sectors_for(s.data.size(), 64);
    } else {
      const std::uint32_t count = sectors_for(s.data.size(), ss);
      start = next;
      detail::chain(fat, next, count);
      write_at(next, s.data);
      next += count;
    }
    image.stream_starts.push_back(start);
    const std::uint32_t right =
        i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : 0xFFFFFFFF;
    directory = Le{directory}.bytes(detail::directory_entry(detail::widen(s.name), 2, start,
                                                            s.data.size(), right, 0xFFFFFFFF, ss));
  }
  const Bytes root =
      detail::directory_entry(u"Root Entry", 5, image.mini_stream_start, mini_stream.size(),
                              0xFFFFFFFF, streams.empty() ? 0xFFFFFFFF : 1, ss);
  directory.insert(directory.begin(), root.begin(), root.end());
  write_at(image.dir_start, directory);
  Le mini_fat_bytes;
  for (auto e : mini_fat) mini_fat_bytes.u32(e);
  if (mini_fat_sectors > 0) {
    Bytes padded = mini_fat_bytes;
    padded.resize(mini_fat_sectors * ss);
    for (std::size_t i = mini_fat.size() * 4; i < padded.size(); ++i) padded[i] = std::byte{0xFF};
    write_at(image.mini_fat_start, padded);
  }
  if (mini_stream_sectors > 0) write_at(image.mini_stream_start, mini_stream);
  Le fat_bytes;
  for (auto e : fat) fat_bytes.u32(e);
  write_at(0, fat_bytes);

  // Header: the first 109 DIFAT entries, or a DIFAT sector listing the FAT sectors.
  Le header;
  header.u64(0xE11AB1A1E011CFD0).zeros(16).u16(0x3E).u16(options.major_version).u16(0xFFFE);
  header.u16(options.sector_shift).u16(6).zeros(6);
  header.u32(options.major_version == 3 ? 0 : dir_sectors).u32(fat_sectors).u32(image.dir_start);
  header.u32(0).u32(4096).u32(image.mini_fat_start).u32(mini_fat_sectors);
  header.u32(image.difat_start).u32(difat_sectors);
  for (std::uint32_t i = 0; i < 109; ++i)
    header.u32(!options.difat_in_sector && i < fat_sectors ? i : 0xFFFFFFFF);
  if (options.difat_in_sector) {
    Le difat;
    for (std::uint32_t i = 0; i < ss / 4 - 1; ++i) difat.u32(i < fat_sectors ? i : 0xFFFFFFFF);
    difat.u32(0xFFFFFFFE);
    write_at(image.difat_start, difat);
  }
  image.bytes = header;
  image.bytes.resize(ss);
  for (const auto& sector : body)
    image.bytes.insert(image.bytes.end(), sector.begin(), sector.end());
  return image;
}

}  // namespace workbook_reader::test_support
