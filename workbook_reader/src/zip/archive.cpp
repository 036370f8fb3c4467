// The central directory: finding it, parsing it once, and opening entries by name.
#include <algorithm>
#include <optional>

#include "workbook_reader/byte_cursor.h"
#include "workbook_reader/zip.h"
#include "zip/entry_state.h"
#include "zip/zip_format.h"

namespace workbook_reader {

using namespace zip_format;

std::string ZipError::display() const {
  struct Visitor {
    std::string operator()(const InvalidArchive&) const { return "invalid Zip archive"; }
    std::string operator()(const UnsupportedArchive&) const { return "unsupported Zip archive"; }
    std::string operator()(const Io& io) const { return io.error.display(); }
    std::string operator()(const FileNotFound&) const {
      return "specified file not found in archive";
    }
  };
  return std::visit(Visitor{}, value_);
}

std::string ZipError::debug() const {
  struct Visitor {
    std::string operator()(const InvalidArchive&) const { return "InvalidArchive"; }
    std::string operator()(const UnsupportedArchive&) const { return "UnsupportedArchive"; }
    std::string operator()(const Io& io) const { return "Io(" + io.error.display() + ")"; }
    std::string operator()(const FileNotFound&) const { return "FileNotFound"; }
  };
  return std::visit(Visitor{}, value_);
}

namespace {

const ZipError kInvalid = ZipError::InvalidArchive{};
const ZipError kUnsupported = ZipError::UnsupportedArchive{};

// Where the central directory is, as the end records state it.
struct DirectoryLocation {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entry_count = 0;
  bool count_is_16_bit = true;  // a plain end record counts entries modulo 65536
};

// The `n` bytes at `offset`: looked at in place when the source holds its bytes in memory,
// otherwise read into `storage`. Bytes past the end of the source make the archive invalid.
std::expected<std::span<const std::byte>, ZipError> bytes_at(ByteSource& source,
                                                             std::uint64_t offset, std::size_t n,
                                                             std::vector<std::byte>& storage) {
  if (const auto held = source.held_bytes()) {
    if (offset > held->size() || held->size() - offset < n) return std::unexpected(kInvalid);
    return held->subspan(static_cast<std::size_t>(offset), n);
  }
  storage.resize(n);
  if (auto read = source.read_exact_at(offset, storage); !read) {
    if (read.error().is<IoError::UnexpectedEof>()) return std::unexpected(kInvalid);
    return std::unexpected(ZipError(std::move(read.error())));
  }
  return std::span<const std::byte>(storage);
}

// The zip64 end record, found through the locator that stands right before the plain end
// record. Returns nothing when there is no locator.
std::expected<std::optional<DirectoryLocation>, ZipError> read_zip64_location(
    ByteSource& source, std::uint64_t end_record_offset) {
  if (end_record_offset < kZip64LocatorSize) return std::nullopt;
  std::vector<std::byte> storage;
  auto locator =
      bytes_at(source, end_record_offset - kZip64LocatorSize, kZip64LocatorSize, storage);
  if (!locator) return std::unexpected(locator.error());
  ByteCursor c(*locator);
  if (c.u32le() != kZip64LocatorSignature) return std::nullopt;
  const std::uint32_t record_disk = c.u32le();
  const std::uint64_t record_offset = c.u64le();
  const std::uint32_t disk_count = c.u32le();
  if (c.failed()) return std::unexpected(kInvalid);
  if (record_disk != 0 || disk_count > 1) return std::unexpected(kUnsupported);
  if (record_offset > end_record_offset || end_record_offset - record_offset < kZip64EndRecordSize)
    return std::unexpected(kInvalid);

  std::vector<std::byte> record_storage;
  auto record = bytes_at(source, record_offset, kZip64EndRecordSize, record_storage);
  if (!record) return std::unexpected(record.error());
  ByteCursor r(*record);
  if (r.u32le() != kZip64EndSignature) return std::unexpected(kInvalid);
  r.skip(8 + 2 + 2);  // record size, versions made by and needed
  const std::uint32_t disk = r.u32le();
  const std::uint32_t directory_disk = r.u32le();
  const std::uint64_t entries_on_disk = r.u64le();
  DirectoryLocation location;
  location.entry_count = r.u64le();
  location.size = r.u64le();
  location.offset = r.u64le();
  location.count_is_16_bit = false;
  if (r.failed()) return std::unexpected(kInvalid);
  if (disk != 0 || directory_disk != 0 || entries_on_disk != location.entry_count)
    return std::unexpected(kUnsupported);
  return location;
}

// Parses the plain end record at `offset`; nothing when its fields cannot belong to a real
// record (its comment would run past the end of the file).
std::optional<DirectoryLocation> parse_end_record(std::span<const std::byte> bytes,
                                                  std::uint64_t offset, std::uint64_t file_size,
                                                  bool& several_disks) {
  ByteCursor c(bytes);
  c.skip(4);
  const std::uint16_t disk = c.u16le();
  const std::uint16_t directory_disk = c.u16le();
  const std::uint16_t entries_on_disk = c.u16le();
  DirectoryLocation location;
  location.entry_count = c.u16le();
  location.size = c.u32le();
  location.offset = c.u32le();
  const std::uint16_t comment_size = c.u16le();
  if (c.failed()) return std::nullopt;
  if (file_size - offset - kEndRecordSize < comment_size) return std::nullopt;
  several_disks = (disk != 0 && disk != kZip64Marker16) ||
                  (directory_disk != 0 && directory_disk != kZip64Marker16) ||
                  entries_on_disk != location.entry_count;
  return location;
}

// The end-of-central-directory record closes the archive, followed only by the archive comment
// (at most 65535 bytes), so it sits within the last 22 + 65535 bytes of the file. It has no
// fixed position, so the search runs backwards from the last place it could start; a comment
// may itself hold the signature, so a candidate whose comment length does not fit the file is
// passed over and the search goes on.
std::expected<std::pair<std::uint64_t, DirectoryLocation>, ZipError> find_end_record(
    ByteSource& source) {
  const std::uint64_t file_size = source.size();
  if (file_size < kEndRecordSize) return std::unexpected(kInvalid);
  const std::uint64_t tail_size =
      std::min<std::uint64_t>(file_size, kEndRecordSize + kMaxCommentSize);
  const std::uint64_t tail_start = file_size - tail_size;
  std::vector<std::byte> storage;
  auto tail = bytes_at(source, tail_start, static_cast<std::size_t>(tail_size), storage);
  if (!tail) return std::unexpected(tail.error());

  for (std::size_t at = tail->size() - kEndRecordSize + 1; at-- > 0;) {
    const auto candidate = tail->subspan(at, kEndRecordSize);
    if (ByteCursor(candidate).u32le() != kEndSignature) continue;
    bool several_disks = false;
    auto location = parse_end_record(candidate, tail_start + at, file_size, several_disks);
    if (!location) continue;
    if (several_disks) return std::unexpected(kUnsupported);
    return std::pair{tail_start + at, *location};
  }
  return std::unexpected(kInvalid);
}

// Replaces the directory fields that hold the zip64 marker by the values of the zip64 extra
// field, which stores exactly those fields, in this order.
std::expected<void, ZipError> apply_zip64_extra(std::span<const std::byte> extra,
                                                ZipEntryInfo& info, std::uint16_t disk) {
  ByteCursor c(extra);
  while (c.remaining() >= 4) {
    const std::uint16_t id = c.u16le();
    const std::uint16_t size = c.u16le();
    const auto field = c.bytes(size);
    if (c.failed()) return std::unexpected(kInvalid);
    if (id != kZip64ExtraId) continue;
    ByteCursor f(field);
    for (std::uint64_t* value :
         {&info.uncompressed_size, &info.compressed_size, &info.local_header_offset})
      if (*value == kZip64Marker32) *value = f.u64le();
    if (f.failed()) return std::unexpected(kInvalid);
    // A disk number deferred to the field but missing from it cannot be the first disk.
    if (disk == kZip64Marker16 && (f.u32le() != 0 || f.failed()))
      return std::unexpected(kUnsupported);
    return {};
  }
  return {};
}

// One central-directory record at the cursor; its name is appended to `names`.
std::expected<ZipEntryInfo, ZipError> parse_directory_record(ByteCursor& c,
                                                             std::vector<char>& names) {
  ByteCursor f(c.bytes(kCentralHeaderSize));
  if (c.failed() || f.u32le() != kCentralHeaderSignature) return std::unexpected(kInvalid);
  f.skip(4);  // versions made by and needed
  ZipEntryInfo info;
  info.flags = f.u16le();
  info.method = f.u16le();
  f.skip(4);  // modification time and date
  info.crc32 = f.u32le();
  info.compressed_size = f.u32le();
  info.uncompressed_size = f.u32le();
  const std::uint16_t name_size = f.u16le();
  const std::uint16_t extra_size = f.u16le();
  const std::uint16_t comment_size = f.u16le();
  const std::uint16_t disk = f.u16le();
  f.skip(6);  // internal and external attributes
  info.local_header_offset = f.u32le();

  const auto name = c.bytes(name_size);
  const auto extra = c.bytes(extra_size);
  c.skip(comment_size);
  if (c.failed()) return std::unexpected(kInvalid);
  if (auto applied = apply_zip64_extra(extra, info, disk); !applied)
    return std::unexpected(applied.error());
  if (disk != 0 && disk != kZip64Marker16) return std::unexpected(kUnsupported);
  info.name_offset = names.size();
  info.name_size = name_size;
  const auto* name_chars = reinterpret_cast<const char*>(name.data());
  names.insert(names.end(), name_chars, name_chars + name.size());
  return info;
}

// The size of the directory record at the start of `bytes`, as its header states it; nothing
// when the header itself is not all there.
std::optional<std::uint64_t> record_size(std::span<const std::byte> bytes) {
  constexpr std::size_t kNameSizeField = 28;  // then the extra field's and the comment's sizes
  ByteCursor c(bytes);
  c.seek(kNameSizeField);
  const std::uint64_t name_size = c.u16le(), extra_size = c.u16le(), comment_size = c.u16le();
  if (c.failed() || bytes.size() < kCentralHeaderSize) return std::nullopt;
  return kCentralHeaderSize + name_size + extra_size + comment_size;
}

// The records of the central directory at `location`, read in windows of 1 MiB (and what is
// left of a record cut by the last one): memory grows with the records parsed, never with the
// size the end record claims, so a directory said to fill a sparse hole fails at its first
// record. The names are appended to `names`.
std::expected<std::vector<ZipEntryInfo>, ZipError> read_directory(ByteSource& source,
                                                                  const DirectoryLocation& location,
                                                                  std::vector<char>& names) {
  constexpr std::uint64_t kWindow = std::uint64_t{1} << 20;
  std::vector<ZipEntryInfo> entries;
  entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
      {location.entry_count, location.size / kCentralHeaderSize, kWindow / kCentralHeaderSize})));
  std::vector<std::byte> window;
  std::size_t parsed = 0;  // bytes of the window parsed
  std::uint64_t next = location.offset, left = location.size;
  for (;;) {
    const auto unparsed = std::span<const std::byte>(window).subspan(parsed);
    if (unparsed.empty() && left == 0) return entries;
    const auto size = record_size(unparsed);
    if ((!size || *size > unparsed.size()) && left > 0) {
      window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(parsed));
      parsed = 0;
      const auto n = static_cast<std::size_t>(std::min(left, kWindow));
      const std::size_t kept = window.size();
      window.resize(kept + n);
      if (auto read = source.read_exact_at(next, std::span(window).subspan(kept)); !read) {
        if (read.error().is<IoError::UnexpectedEof>()) return std::unexpected(kInvalid);
        return std::unexpected(ZipError(std::move(read.error())));
      }
      next += n;
      left -= n;
      continue;
    }
    ByteCursor c(unparsed);
    auto info = parse_directory_record(c, names);
    if (!info) return std::unexpected(info.error());
    entries.push_back(*info);
    parsed += c.position();
  }
}

}  // namespace

ZipArchive::ZipArchive(std::unique_ptr<ByteSource> source, std::vector<char> names,
                       std::vector<ZipEntryInfo> entries)
    : source_(std::move(source)), names_(std::move(names)), entries_(std::move(entries)) {
  index_.reserve(entries_.size());
  // A name stored twice resolves to its last record, the one an appending writer added last.
  for (std::size_t i = 0; i < entries_.size(); ++i) index_[name_of(i)] = i;
}

std::string_view ZipArchive::name_of(std::size_t index) const {
  const ZipEntryInfo& info = entries_[index];
  return {names_.data() + info.name_offset, info.name_size};
}

std::expected<ZipArchive, ZipError> ZipArchive::open(std::unique_ptr<ByteSource> source) {
  auto end = find_end_record(*source);
  if (!end) return std::unexpected(end.error());
  auto [end_offset, location] = end.value();
  auto zip64 = read_zip64_location(*source, end_offset);
  if (!zip64) return std::unexpected(zip64.error());
  if (*zip64) location = **zip64;

  // The directory must lie before the end record, so its size is backed by bytes of the file.
  if (location.offset > end_offset || end_offset - location.offset < location.size)
    return std::unexpected(kInvalid);
  std::vector<char> names;
  auto entries = read_directory(*source, location, names);
  if (!entries) return std::unexpected(entries.error());
  const std::uint64_t found = location.count_is_16_bit ? entries->size() % 65536 : entries->size();
  if (found != location.entry_count) return std::unexpected(kInvalid);
  return ZipArchive(std::move(source), std::move(names), std::move(*entries));
}

std::expected<ZipEntryReader, ZipError> ZipArchive::by_name(std::string_view name) {
  const auto found = index_.find(name);
  if (found == index_.end()) return std::unexpected(ZipError(ZipError::FileNotFound{}));
  return by_index(found->second);
}

std::expected<ZipEntryReader, ZipError> ZipArchive::by_index(std::size_t index) {
  const ZipEntryInfo& info = entries_[index];
  if (info.flags & (kFlagEncrypted | kFlagStrongEncryption)) return std::unexpected(kUnsupported);
  if (info.method != kMethodStored && info.method != kMethodDeflated)
    return std::unexpected(kUnsupported);
  if (info.method == kMethodStored && info.compressed_size != info.uncompressed_size)
    return std::unexpected(kInvalid);

  std::vector<std::byte> storage;
  auto header = bytes_at(*source_, info.local_header_offset, kLocalHeaderSize, storage);
  if (!header) return std::unexpected(header.error());
  ByteCursor c(*header);
  if (c.u32le() != kLocalHeaderSignature) return std::unexpected(kInvalid);
  c.skip(22);  // versions, flags, method, time, date, CRC-32 and sizes: the directory's count
  const std::uint16_t name_size = c.u16le();
  const std::uint16_t extra_size = c.u16le();
  if (c.failed()) return std::unexpected(kInvalid);

  // The data must lie inside the file: a damaged offset or size is caught here, not midway.
  // (The header was read whole, so its end lies inside the file and the sums cannot overflow.)
  const std::uint64_t file_size = source_->size();
  const std::uint64_t data_offset =
      info.local_header_offset + kLocalHeaderSize + name_size + extra_size;
  if (data_offset > file_size || file_size - data_offset < info.compressed_size)
    return std::unexpected(kInvalid);

  auto state = zip_detail::make_entry_state(*source_, info, data_offset);
  if (!state) return std::unexpected(ZipError(std::move(state.error())));
  return ZipEntryReader(std::move(*state));
}

}  // namespace workbook_reader
