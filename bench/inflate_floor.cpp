// The floor of opening .xlsx, .xlsb and .ods workbooks: an inflater alone inflating exactly the
// parts that opening a workbook reads (xl/sharedStrings.xml, xl/styles.xml,
// xl/_rels/workbook.xml.rels, xl/workbook.xml and every
// xl/externalLinks/_rels/externalLinkN.xml.rels; xl/sharedStrings.bin,
// xl/_rels/workbook.bin.rels and xl/workbook.bin; mimetype and content.xml), into a scratch buffer
// that is thrown away, and checking each part's CRC-32 as any reader must. No XML is parsed and
// nothing is kept: a whole-process time that a reader cannot beat with the same inflater.
//
//   inflate_floor [--engine zlib|isal] [--keep BYTES] PATH...
//                                 (a folder stands for every .xlsx and .ods file below it)
//
// --engine zlib (the default): zlib's inflate, then zlib's CRC-32 over each piece of output.
// --engine isal: ISA-L's inflate, which computes the CRC-32 as it writes (where the bench was
// built with ISA-L). With --keep it also writes BYTES of fresh memory first: what keeping that
// much text (the shared strings' UTF-8 size) costs any reader on this machine, beside the
// inflating.
//
// Prints the files, parts and inflated bytes; exits 1 when a file is no ZIP archive it reads or
// a part fails its CRC-32.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#ifdef QUORVINE_BENCH_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory_block.h"
#include "workbook_reader/byte_cursor.h"

namespace {

namespace fs = std::filesystem;
using workbook_reader::ByteCursor;

struct Totals {
  std::size_t files = 0;
  std::size_t parts = 0;
  std::size_t bytes = 0;
};

bool is_read_by_open(std::string_view name) {
  constexpr std::string_view link_prefix = "xl/externalLinks/_rels/externalLink";
  return name == "xl/sharedStrings.xml" || name == "xl/styles.xml" ||
         name == "xl/_rels/workbook.xml.rels" || name == "xl/workbook.xml" ||
         (name.starts_with(link_prefix) && name.ends_with(".xml.rels")) ||
         name == "xl/sharedStrings.bin" || name == "xl/_rels/workbook.bin.rels" ||
         name == "xl/workbook.bin" || name == "mimetype" || name == "content.xml";
}

// A file's bytes. A file of more than 1 MiB is mapped: reading it into fresh memory costs the
// kernel zeroing and copying every page, a third of the time of inflating the big workbook's
// parts. A smaller one is read in one go into a buffer of its size, which costs less than
// mapping it.
class FileBytes {
 public:
  explicit FileBytes(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    struct stat facts {};
    if (::fstat(fd, &facts) == 0 && facts.st_size > kLargestRead) {
      void* mapped =
          ::mmap(nullptr, static_cast<std::size_t>(facts.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (mapped != MAP_FAILED)
        mapped_ = std::span(static_cast<const std::byte*>(mapped),
                            static_cast<std::size_t>(facts.st_size));
    } else if (facts.st_size > 0) {
      read_.resize(static_cast<std::size_t>(facts.st_size));
      const ssize_t got = ::read(fd, read_.data(), read_.size());
      read_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    ::close(fd);
  }
  ~FileBytes() {
    if (!mapped_.empty()) ::munmap(const_cast<std::byte*>(mapped_.data()), mapped_.size());
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::span<const std::byte> bytes() const { return mapped_.empty() ? std::span(read_) : mapped_; }

 private:
  static constexpr off_t kLargestRead = 1 << 20;
  std::vector<std::byte> read_;
  std::span<const std::byte> mapped_;
};

// Writes `size` bytes of fresh memory, as a reader that keeps that much text must, in the
// block the reader's own tables use.
void keep_bytes(std::size_t size) {
  if (size == 0) return;
  const workbook_reader::MemoryBlock block(size);
  std::memset(block.data(), 1, size);
  std::printf("kept=%d\n", std::to_integer<int>(block.data()[size - 1]));
}

// What inflating one part gave.
struct Inflated {
  std::size_t bytes = 0;
  std::uint32_t crc = 0;
};

// zlib's raw inflate, with zlib's CRC-32 over each piece of output while it is in the cache.
class ZlibInflater {
 public:
  ZlibInflater() { inflateInit2(&stream_, -MAX_WBITS); }
  ~ZlibInflater() { inflateEnd(&stream_); }
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  // Inflates one raw deflate stream, or fails on damaged data. A stream whose declared size
  // fits the scratch buffer is inflated in one call that finishes it, which spares zlib its
  // history window.
  std::optional<Inflated> run(std::span<const std::byte> data, std::size_t declared) {
    inflateReset(&stream_);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    const int flush = declared <= scratch_.size() ? Z_FINISH : Z_NO_FLUSH;
    Inflated result;
    for (;;) {
      stream_.next_out = scratch_.data();
      stream_.avail_out = scratch_.size();
      const int status = inflate(&stream_, flush);
      const uInt produced = static_cast<uInt>(scratch_.size()) - stream_.avail_out;
      result.crc = static_cast<std::uint32_t>(crc32(result.crc, scratch_.data(), produced));
      result.bytes += produced;
      if (status == Z_STREAM_END) return result;
      if (status != Z_OK) return std::nullopt;
    }
  }

 private:
  z_stream stream_{};
  std::array<Bytef, 1 << 16> scratch_;
};

#ifdef QUORVINE_BENCH_ISAL
// ISA-L's raw inflate, which computes the CRC-32 of its output as it writes it.
class IsalInflater {
 public:
  std::optional<Inflated> run(std::span<const std::byte> data, std::size_t) {
    isal_inflate_init(&state_);
    state_.crc_flag = ISAL_GZIP_NO_HDR;
    state_.next_in = reinterpret_cast<std::uint8_t*>(const_cast<std::byte*>(data.data()));
    state_.avail_in = static_cast<std::uint32_t>(data.size());
    Inflated result;
    while (state_.block_state != ISAL_BLOCK_FINISH) {
      state_.next_out = scratch_.data();
      state_.avail_out = static_cast<std::uint32_t>(scratch_.size());
      const std::uint32_t input_before = state_.avail_in;
      if (isal_inflate(&state_) != ISAL_DECOMP_OK) return std::nullopt;
      const std::size_t produced = scratch_.size() - state_.avail_out;
      if (produced == 0 && state_.avail_in == input_before &&
          state_.block_state != ISAL_BLOCK_FINISH)
        return std::nullopt;  // cut short
      result.bytes += produced;
    }
    result.crc = state_.crc;
    return result;
  }

 private:
  inflate_state state_;
  std::array<std::uint8_t, 1 << 16> scratch_;
};
#endif

// The end-of-central-directory record: its position, searched back from the end (APPNOTE 4.3.16).
std::optional<std::size_t> find_end_record(std::span<const std::byte> file) {
  if (file.size() < 22) return std::nullopt;
  const std::size_t lowest = file.size() > 22 + 0xFFFF ? file.size() - 22 - 0xFFFF : 0;
  for (std::size_t pos = file.size() - 22;; --pos) {
    if (ByteCursor(file.subspan(pos)).u32le() == 0x06054B50) return pos;
    if (pos == lowest) return std::nullopt;
  }
}

// The data of the entry whose local header is at `offset`.
std::optional<std::span<const std::byte>> entry_data(std::span<const std::byte> file,
                                                     std::size_t offset, std::size_t compressed) {
  ByteCursor local(file);
  local.seek(offset);
  local.skip(26);
  const std::size_t name_length = local.u16le();
  const std::size_t extra_length = local.u16le();
  local.skip(name_length + extra_length);
  const auto data = local.bytes(compressed);
  if (local.failed()) return std::nullopt;
  return data;
}

// A stored part: its bytes as they are, and zlib's CRC-32 of them.
Inflated stored(std::span<const std::byte> data) {
  const auto crc =
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  return {data.size(), static_cast<std::uint32_t>(crc)};
}

// Inflates the parts an open reads from one archive held in memory, and checks their CRC-32.
template <class Inflater>
bool inflate_parts(std::span<const std::byte> file, Inflater& inflater, Totals& totals) {
  const auto end = find_end_record(file);
  if (!end) return false;
  ByteCursor record(file.subspan(*end));
  record.skip(10);
  const std::uint16_t entries = record.u16le();
  record.skip(4);  // the directory's size
  const std::uint32_t directory_offset = record.u32le();
  ByteCursor directory(file);
  directory.seek(directory_offset);
  if (record.failed() || directory.failed()) return false;
  for (unsigned i = 0; i < entries; ++i) {
    const std::uint32_t signature = directory.u32le();
    directory.skip(6);
    const std::uint16_t method = directory.u16le();
    directory.skip(4);  // time and date
    const std::uint32_t crc = directory.u32le();
    const std::uint32_t compressed = directory.u32le();
    const std::uint32_t uncompressed = directory.u32le();
    const std::size_t name_length = directory.u16le();
    const std::size_t extra_length = directory.u16le();
    const std::size_t comment_length = directory.u16le();
    directory.skip(8);
    const std::uint32_t offset = directory.u32le();
    const auto name = directory.bytes(name_length);
    directory.skip(extra_length + comment_length);
    if (directory.failed() || signature != 0x02014B50) return false;
    const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
    if (!is_read_by_open(text)) continue;
    const auto data = entry_data(file, offset, compressed);
    if (!data) return false;
    const std::optional<Inflated> inflated =
        method == 8 ? inflater.run(*data, uncompressed) : stored(*data);
    if (!inflated || inflated->crc != crc) return false;
    totals.parts += 1;
    totals.bytes += inflated->bytes;
  }
  return true;
}

std::vector<fs::path> workbooks(const char* argument) {
  const fs::path path(argument);
  if (!fs::is_directory(path)) return {path};
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(path))
    if (entry.is_regular_file() &&
        (entry.path().extension() == ".xlsx" || entry.path().extension() == ".ods"))
      found.push_back(entry.path());
  return found;
}

// Inflates the parts of every workbook named by `paths`; returns the exit status.
template <class Inflater>
int inflate_all(std::span<char*> paths) {
  Inflater inflater;
  Totals totals;
  for (const char* argument : paths) {
    for (const fs::path& path : workbooks(argument)) {
      const FileBytes file(path);
      if (!inflate_parts(file.bytes(), inflater, totals)) {
        std::fprintf(stderr, "inflate_floor: cannot read %s\n", path.string().c_str());
        return 1;
      }
      totals.files += 1;
    }
  }
  std::printf("files=%zu parts=%zu inflated_bytes=%zu\n", totals.files, totals.parts, totals.bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::span<char*> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
  std::string_view engine = "zlib";
  std::size_t keep = 0;
  while (arguments.size() >= 2 && std::string_view(arguments[0]).starts_with("--")) {
    const std::string_view option = arguments[0];
    if (option == "--engine")
      engine = arguments[1];
    else if (option == "--keep")
      keep = std::strtoull(arguments[1], nullptr, 10);
    else
      break;
    arguments = arguments.subspan(2);
  }
  keep_bytes(keep);
  if (engine == "zlib") return inflate_all<ZlibInflater>(arguments);
#ifdef QUORVINE_BENCH_ISAL
  if (engine == "isal") return inflate_all<IsalInflater>(arguments);
#endif
  std::fprintf(stderr, "inflate_floor: no inflate engine %.*s in this build\n",
               static_cast<int>(engine.size()), engine.data());
  return 2;
}
