// A byte source as a sparse file looks: pieces of data at given offsets, zeros everywhere else
// up to a size far beyond them, and a count of the bytes read from it, to show that a reader
// reads what its structures need, not what the size claims.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "workbook_reader/io.h"

namespace workbook_reader::test_support {

class SparseSource final : public ByteSource {
 public:
  explicit SparseSource(std::uint64_t size) : size_(size) {}

  // Places `bytes` at `offset`; pieces must not overlap.
  SparseSource& put(std::uint64_t offset, std::vector<std::byte> bytes) {
    pieces_[offset] = std::move(bytes);
    return *this;
  }
  std::uint64_t bytes_read() const { return *bytes_read_; }
  // The count, shared, for a source handed over to a reader.
  std::shared_ptr<const std::uint64_t> read_count() const { return bytes_read_; }

  std::uint64_t size() const override { return size_; }
  std::expected<std::size_t, IoError> read_at(std::uint64_t offset,
                                              std::span<std::byte> out) override {
    if (offset >= size_) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
    std::fill_n(out.begin(), n, std::byte{0});
    for (const auto& [at, bytes] : pieces_) {
      const std::uint64_t from = std::max(at, offset);
      const std::uint64_t to = std::min(at + bytes.size(), offset + n);
      for (std::uint64_t i = from; i < to; ++i) out[i - offset] = bytes[i - at];
    }
    *bytes_read_ += n;
    return n;
  }

 private:
  std::uint64_t size_;
  std::map<std::uint64_t, std::vector<std::byte>> pieces_;
  std::shared_ptr<std::uint64_t> bytes_read_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace workbook_reader::test_support
