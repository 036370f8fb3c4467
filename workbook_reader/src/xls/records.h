// The BIFF record stream of a legacy workbook ([MS-XLS]): a pull reader whose `next()`
// gives one record at a time, and the Continue records (type 0x003C) that carry a record's data
// on past its 8224-byte limit, walked in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "workbook_reader/byte_cursor.h"
#include "workbook_reader/xls.h"

namespace workbook_reader::biff {

// The Continue records that directly follow a record, as they stand in the stream, walked one
// fragment at a time: nothing is collected. Only `RecordIter` makes them, over records whose
// lengths it has checked.
class Fragments {
 public:
  Fragments() = default;
  explicit Fragments(std::span<const std::byte> records) : records_(records) {}

  // The data of the next fragment (possibly empty), or nothing after the last one.
  std::optional<std::span<const std::byte>> next();

 private:
  std::span<const std::byte> records_;
};

// One step of the record stream: a record, or the end of the stream.
struct Record {
  enum class Kind { Record, End };
  Kind kind = Kind::End;
  std::uint16_t type = 0;
  // The record's own data, a view valid until the next call.
  std::span<const std::byte> data;
  // The Continue records that follow, headers included; walk them with `fragments()`.
  std::span<const std::byte> continues;

  Fragments fragments() const { return Fragments(continues); }
};

class RecordIter {
 public:
  explicit RecordIter(std::span<const std::byte> stream) : rest_(stream) {}

  // The next record with its Continue records, or End once the stream is exhausted (and on
  // every call after that). Fails with `EoStream` ("record type and length", "record length",
  // "continue record length") when the stream ends inside a record; nothing is consumed then.
  std::expected<Record, XlsError> next();

 private:
  std::span<const std::byte> rest_;
};

// A bounds-checked cursor over a record's data and then its fragments' data, read as one run of
// bytes: a field split by a fragment boundary reads whole. Like `ByteCursor`, the first read
// past the end is sticky: it and every later read return zeros (or an empty span) and consume
// nothing; the caller checks `failed()` once.
//
// Strings whose characters go on into a fragment start that fragment with a new flag byte: their
// readers move on with `next_fragment` themselves.
class FragmentCursor {
 public:
  explicit FragmentCursor(const Record& record) : FragmentCursor(record.data, record.fragments()) {}
  // Over data alone, for records whose fields are not read across fragments.
  explicit FragmentCursor(std::span<const std::byte> data, Fragments fragments = {});

  bool failed() const { return failed_; }
  // Bytes read or passed over, counted over the data and every fragment entered.
  std::size_t position() const { return passed_ + current_.position(); }
  // Bytes left: the rest of the current fragment and every fragment after it.
  std::size_t remaining() const { return current_.remaining() + ahead_; }
  std::size_t size() const { return position() + remaining(); }

  std::uint8_t u8() { return holds(1) ? current_.u8() : across(1).u8(); }
  std::uint16_t u16le() { return holds(2) ? current_.u16le() : across(2).u16le(); }
  std::uint32_t u32le() { return holds(4) ? current_.u32le() : across(4).u32le(); }
  std::int32_t i32le() { return static_cast<std::int32_t>(u32le()); }

  void skip(std::size_t n);
  // Fills `out` from the next `out.size()` bytes.
  void read(std::span<std::byte> out);
  // The next `n` bytes: a view of the current fragment when they lie in it, else a copy in
  // `scratch`, valid while `scratch` is. Empty on failure.
  std::span<const std::byte> bytes(std::size_t n, std::vector<std::byte>& scratch);

  // What is left of the current fragment.
  std::span<const std::byte> fragment_rest() const { return current_.rest(); }
  // Passes over the rest of the current fragment to the start of the next one; false, and the
  // cursor unchanged, when there is none.
  bool next_fragment();

 private:
  // A cursor over the next `n` bytes (at most 4): a field that the current fragment does not
  // hold whole, assembled across fragments; over nothing, so its reads give zeros, on failure.
  ByteCursor across(std::size_t n) {
    const auto field = std::span(field_).first(n);
    read(field);
    return ByteCursor(failed_ ? std::span<const std::byte>() : field);
  }
  // True when the current fragment holds the next `n` bytes (and no read has failed).
  bool holds(std::size_t n) const { return !failed_ && current_.remaining() >= n; }

  std::byte field_[4];  // a field assembled by `across`
  ByteCursor current_;
  Fragments fragments_;
  std::size_t passed_ = 0;  // bytes of the fragments before the current one
  std::size_t ahead_ = 0;   // bytes of the fragments after the current one
  bool failed_ = false;
};

}  // namespace workbook_reader::biff
