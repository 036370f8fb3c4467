// Builds ZIP archives in memory for tests: stored or deflated entries, zip64 records on
// request, and any header field replaced by a damaged value.
//
//   auto source = ZipWriter().deflated("xl/workbook.xml", "<workbook/>").source();
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook_reader/io.h"

namespace workbook_reader::test_support {

// Raw deflate data (no zlib header) of `data`.
inline std::string deflate_raw(std::string_view data, int flush = Z_FINISH) {
  z_stream z{};
  // Negative window bits ask zlib for a bare deflate stream, which is what a ZIP entry of method 8
  // holds; 15 is the 32 KiB window.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The single deflate call below has to fit its whole output here. deflateBound covers a Z_FINISH
  // call, and the 16 bytes add room for the marker that a flush such as Z_SYNC_FLUSH appends.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, flush);
  // Drops the unused tail of the buffer. With a flush other than Z_FINISH the result has no final
  // block, so an inflater sees an unfinished stream.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::uint32_t crc32_of(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// `data` is the uncompressed content, from which the CRC and uncompressed size are taken even when
// `stored_bytes` replaces the payload. The compressed size follows the bytes actually written.
struct ZipEntryPlan {
  std::string name{};
  std::string data{};
  bool deflate = true;
  // Damage: each set field is written instead of the true value.
  std::optional<std::string> stored_bytes{};  // the entry's bytes in the archive
  std::optional<std::uint32_t> crc32{};
  std::optional<std::uint64_t> compressed_size{};
  std::optional<std::uint64_t> uncompressed_size{};
  // Changes the header field only; `deflate` still decides how the payload is encoded.
  std::optional<std::uint16_t> method{};
  // Copied to both headers with no other effect on the layout: setting bit 3, for instance, adds
  // no data descriptor.
  std::uint16_t flags = 0;
  std::optional<std::uint64_t> local_header_offset{};  // in the central directory
};

class ZipWriter {
 public:
  ZipWriter& add(ZipEntryPlan plan) {
    entries_.push_back(std::move(plan));
    return *this;
  }
  ZipWriter& stored(std::string name, std::string data) {
    return add({.name = std::move(name), .data = std::move(data), .deflate = false});
  }
  ZipWriter& deflated(std::string name, std::string data) {
    return add({.name = std::move(name), .data = std::move(data)});
  }
  // Writes every size and offset through zip64 extra fields and the zip64 end records.
  ZipWriter& zip64() {
    // Read when the archive is built, so it covers entries added before or after this call.
    zip64_ = true;
    return *this;
  }
  ZipWriter& comment(std::string text) {
    comment_ = std::move(text);
    return *this;
  }

  // Lays out local entries, then the central directory, then the end records, because each part
  // needs offsets known only once the previous one is written. The records point into `entries_`,
  // which stays unchanged during the call.
  std::vector<std::byte> bytes() const {
    Out out;
    std::vector<Record> records;
    for (const ZipEntryPlan& plan : entries_) records.push_back(write_local(out, plan));
    const std::uint64_t directory_offset = out.size();
    for (const Record& record : records) write_central(out, record);
    write_end(out, records.size(), directory_offset, out.size() - directory_offset);
    return std::move(out.bytes);
  }

  std::unique_ptr<MemorySource> source() const { return std::make_unique<MemorySource>(bytes()); }

 private:
  struct Out {
    std::vector<std::byte> bytes;
    std::uint64_t size() const { return bytes.size(); }
    // Little-endian, low `width` bytes only; higher bits are dropped. For example, 0x04034B50 with
    // width 4 becomes 50 4B 03 04.
    void put(std::uint64_t value, int width) {
      for (int i = 0; i < width; ++i) bytes.push_back(std::byte(value >> (8 * i)));
    }
    void put(std::string_view text) {
      for (const char c : text) bytes.push_back(std::byte(static_cast<unsigned char>(c)));
    }
  };

  // What the central directory repeats of a local header.
  struct Record {
    const ZipEntryPlan* plan;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint64_t compressed_size, uncompressed_size, offset;
  };

  // In a 32-bit size or offset field, tells the reader to take the value from the zip64 data
  // instead.
  static constexpr std::uint32_t kMarker = 0xFFFFFFFF;

  Record write_local(Out& out, const ZipEntryPlan& plan) const {
    const std::string data = plan.stored_bytes ? *plan.stored_bytes
                             : plan.deflate    ? deflate_raw(plan.data)
                                               : plan.data;
    // Filled before any header byte goes out, so `out.size()` is still the offset of this entry's
    // local header.
    Record r{&plan,
             plan.method.value_or(plan.deflate ? 8 : 0),
             plan.crc32.value_or(crc32_of(plan.data)),
             plan.compressed_size.value_or(data.size()),
             plan.uncompressed_size.value_or(plan.data.size()),
             plan.local_header_offset.value_or(out.size())};
    out.put(0x04034B50, 4);
    out.put(zip64_ ? 45 : 20, 2);
    out.put(plan.flags, 2);
    out.put(r.method, 2);
    out.put(0, 2);     // time
    // The day is in bits 0-4, the month in bits 5-8 and the years since 1980 above them: 0x21 is 1
    // << 5 | 1.
    out.put(0x21, 2);  // date: 1980-01-01
    out.put(r.crc, 4);
    out.put(zip64_ ? kMarker : r.compressed_size, 4);
    out.put(zip64_ ? kMarker : r.uncompressed_size, 4);
    out.put(plan.name.size(), 2);
    // Length of the extra field: 2 + 2 bytes of id and length, then two 8-byte sizes.
    out.put(zip64_ ? 20 : 0, 2);
    out.put(plan.name);
    if (zip64_) {
      out.put(0x0001, 2), out.put(16, 2);
      // The uncompressed size comes first here, the reverse of the fixed header fields.
      out.put(r.uncompressed_size, 8), out.put(r.compressed_size, 8);
    }
    out.put(data);
    return r;
  }

  void write_central(Out& out, const Record& r) const {
    out.put(0x02014B50, 4);
    out.put(0x031E, 2);  // made by: Unix, 3.0
    out.put(zip64_ ? 45 : 20, 2);
    out.put(r.plan->flags, 2);
    out.put(r.method, 2);
    out.put(0, 2), out.put(0x21, 2);
    out.put(r.crc, 4);
    out.put(zip64_ ? kMarker : r.compressed_size, 4);
    out.put(zip64_ ? kMarker : r.uncompressed_size, 4);
    out.put(r.plan->name.size(), 2);
    // 28 is the 4-byte extra header plus three 8-byte values, as the directory also carries the
    // offset.
    out.put(zip64_ ? 28 : 0, 2);
    out.put(0, 2);                 // comment
    out.put(0, 2);                 // disk
    out.put(0, 2), out.put(0, 4);  // attributes
    out.put(zip64_ ? kMarker : r.offset, 4);
    out.put(r.plan->name);
    if (zip64_) {
      out.put(0x0001, 2), out.put(24, 2);
      out.put(r.uncompressed_size, 8), out.put(r.compressed_size, 8), out.put(r.offset, 8);
    }
  }

  void write_end(Out& out, std::uint64_t count, std::uint64_t offset, std::uint64_t size) const {
    if (zip64_) {
      // Taken before the zip64 end record is written, since the locator after it must point back
      // to its start.
      const std::uint64_t record_offset = out.size();
      out.put(0x06064B50, 4);
      out.put(44, 8);  // size of the rest of the record
      out.put(45, 2), out.put(45, 2);
      out.put(0, 4), out.put(0, 4);
      out.put(count, 8), out.put(count, 8);
      out.put(size, 8), out.put(offset, 8);
      out.put(0x07064B50, 4);
      out.put(0, 4), out.put(record_offset, 8), out.put(1, 4);
    }
    out.put(0x06054B50, 4);
    out.put(0, 2), out.put(0, 2);
    // Without zip64 just the low 16 bits of the count fit, so 65536 entries would be written as 0.
    out.put(zip64_ ? 0xFFFF : count, 2), out.put(zip64_ ? 0xFFFF : count, 2);
    out.put(zip64_ ? kMarker : size, 4), out.put(zip64_ ? kMarker : offset, 4);
    out.put(comment_.size(), 2);
    out.put(comment_);
  }

  std::vector<ZipEntryPlan> entries_;
  bool zip64_ = false;
  std::string comment_;
};

}  // namespace workbook_reader::test_support
