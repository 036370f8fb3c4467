// A bounds-checked little-endian cursor over a byte span: the one way binary parsers in this
// library read fields. Every read checks `size - pos < n` first, so a record too short for its
// fields yields an error value, never a read outside it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace workbook_reader {

// A read that needed `wanted` bytes at `offset` but ran past the end of the data.
struct Short {
  std::size_t offset;
  std::size_t wanted;
  friend bool operator==(const Short&, const Short&) = default;
};

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::byte> data) : data_(data) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }
  std::span<const std::byte> rest() const { return data_.subspan(pos_); }

  std::expected<std::uint8_t, Short> u8() {
    auto p = take(1);
    if (!p) return std::unexpected(p.error());
    return std::to_integer<std::uint8_t>((*p)[0]);
  }
  std::expected<std::uint16_t, Short> u16le() { return little<std::uint16_t>(); }
  std::expected<std::uint32_t, Short> u32le() { return little<std::uint32_t>(); }
  std::expected<std::uint64_t, Short> u64le() { return little<std::uint64_t>(); }
  std::expected<std::int32_t, Short> i32le() {
    auto v = u32le();
    if (!v) return std::unexpected(v.error());
    return static_cast<std::int32_t>(*v);
  }
  std::expected<double, Short> f64le() {
    auto v = u64le();
    if (!v) return std::unexpected(v.error());
    return std::bit_cast<double>(*v);
  }

  // The next `n` bytes as a sub-span, the cursor moved past them.
  std::expected<std::span<const std::byte>, Short> bytes(std::size_t n) { return take(n); }

  std::expected<void, Short> skip(std::size_t n) {
    auto p = take(n);
    if (!p) return std::unexpected(p.error());
    return {};
  }

  // Moves to an absolute position; positions past the end are refused.
  std::expected<void, Short> seek(std::size_t pos) {
    if (pos > data_.size()) return std::unexpected(Short{pos, 0});
    pos_ = pos;
    return {};
  }

 private:
  std::expected<std::span<const std::byte>, Short> take(std::size_t n) {
    if (data_.size() - pos_ < n) return std::unexpected(Short{pos_, n});
    auto p = data_.subspan(pos_, n);
    pos_ += n;
    return p;
  }

  template <class T>
  std::expected<T, Short> little() {
    auto p = take(sizeof(T));
    if (!p) return std::unexpected(p.error());
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      value = static_cast<T>(value | static_cast<T>(std::to_integer<T>((*p)[i]) << (8 * i)));
    return value;
  }

  std::span<const std::byte> data_;
  std::size_t pos_ = 0;
};

}  // namespace workbook_reader
