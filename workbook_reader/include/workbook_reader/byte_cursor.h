// A bounds-checked little-endian cursor over a byte span: the one way binary parsers in this
// library read fields. Every read checks `size - pos < n` first, so a record too short for its
// fields never causes a read outside it.
//
// The failure is sticky: once a read runs past the end, it and every later read return zeros
// (or an empty span) and leave the position where it was. A parser reads a record's fields one
// after another and checks `failed()` once, before it uses them:
//
//   ByteCursor c(record);
//   const auto count = c.u16le();
//   const auto flags = c.u8();
//   if (c.failed()) return too_short(record.size());
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace workbook_reader {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::byte> data) : data_(data) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }
  std::span<const std::byte> rest() const { return data_.subspan(pos_); }

  // Whether a read or a seek has run past the end.
  bool failed() const { return failed_; }

  std::uint8_t u8() {
    const auto p = take(1);
    return p.empty() ? 0 : std::to_integer<std::uint8_t>(p[0]);
  }
  std::uint16_t u16le() { return little<std::uint16_t>(); }
  std::uint32_t u32le() { return little<std::uint32_t>(); }
  std::uint64_t u64le() { return little<std::uint64_t>(); }
  std::int32_t i32le() { return static_cast<std::int32_t>(u32le()); }
  double f64le() { return std::bit_cast<double>(u64le()); }

  // The next `n` bytes as a sub-span, the cursor moved past them; empty on failure.
  std::span<const std::byte> bytes(std::size_t n) { return take(n); }
  void skip(std::size_t n) { (void)take(n); }

  // Moves to an absolute position; a position past the end fails the cursor.
  void seek(std::size_t pos) {
    if (failed_) return;
    if (pos > data_.size()) {
      failed_ = true;
      return;
    }
    pos_ = pos;
  }

 private:
  std::span<const std::byte> take(std::size_t n) {
    if (failed_) return {};
    if (data_.size() - pos_ < n) {
      failed_ = true;
      return {};
    }
    const auto p = data_.subspan(pos_, n);
    pos_ += n;
    return p;
  }

  // One load of the field's bytes, in the host's order when it is not little-endian.
  template <class T>
  T little() {
    const auto p = take(sizeof(T));
    if (p.empty()) return 0;
    T value;
    std::memcpy(&value, p.data(), sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
    return value;
  }

  std::span<const std::byte> data_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace workbook_reader
