/*
 * Opens a package's parts by name and charges them to one shared budget at two moments.
 * `Parts::open` charges the sizes an entry declares before any of its data is read, and
 * `Part::next` charges the bytes as they are inflated. Each `Part` points at the budget inside its
 * `Parts`, so the totals run across parts, not per part.
 */
#include "package/parts.h"

#include <algorithm>
#include <limits>

namespace workbook_reader::package {

bool InflateBudget::within(std::uint64_t inflated, std::uint64_t compressed) const {
  // Compressed bytes so many that 100 times them does not fit 64 bits limit nothing.
  if (compressed > std::numeric_limits<std::uint64_t>::max() / kPerCompressedByte) return true;
  // With the default floor, 1 MiB compressed still allows 256 MiB, while 3 MiB allows 300 MiB.
  return inflated <= std::max(smallest_, compressed * kPerCompressedByte);
}

bool InflateBudget::declare(std::uint64_t size, std::uint64_t compressed) {
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  // Compares by subtraction because the sums themselves could wrap. A refusal here or below leaves
  // both totals unchanged.
  if (size > limit - declared_ || compressed > limit - declared_compressed_) return false;
  if (!within(declared_ + size, declared_compressed_ + compressed)) return false;
  declared_ += size;
  declared_compressed_ += compressed;
  return true;
}

bool InflateBudget::spend(std::uint64_t inflated, std::uint64_t compressed) {
  // Each sum stays below the sizes declared, which `declare` kept from overflowing.
  inflated_ += inflated;
  compressed_read_ += compressed;
  return within(inflated_, compressed_read_);
}

std::expected<Chunk, IoError> Part::next() {
  auto chunk = entry_.next();
  if (!chunk || chunk->kind == Chunk::Kind::End) return chunk;
  const std::uint64_t compressed = entry_.compressed_bytes_read();
  // The entry reports a running total, so only the growth since the last data chunk is charged:
  // 4096 and then 6000 charges 1904.
  const bool within = budget_->spend(chunk->bytes.size(), compressed - compressed_counted_);
  compressed_counted_ = compressed;
  if (!within) return std::unexpected(IoError::EntryData{EntryFault::BeyondBudget});
  return chunk;
}

std::expected<void, PackageError> Part::finish() {
  for (;;) {
    // Goes through `next`, so discarded bytes count against the budget too, and exceeding it
    // surfaces as DamagedPart.
    auto chunk = next();
    if (!chunk) return std::unexpected(PackageError::DamagedPart{name_, std::move(chunk.error())});
    if (chunk->kind == Chunk::Kind::End) return {};
  }
}

bool Parts::has(std::string_view name) const {
  for (std::size_t i = 0; i < archive_.entry_count(); ++i)
    if (archive_.name_of(i) == name) return true;
  return false;
}

std::expected<std::optional<Part>, PackageError> Parts::open(std::string_view name) {
  auto entry = archive_.by_name(name);
  if (!entry) {
    // A missing entry is an empty optional, not an error, which lets `open_required` tell it from
    // an archive failure.
    if (entry.error().is_file_not_found()) return std::nullopt;
    return std::unexpected(PackageError(std::move(entry.error())));
  }
  if (!budget_.declare(entry->size(), entry->compressed_size()))
    return std::unexpected(PackageError::PartTooLarge{std::string(name), entry->size()});
  return Part(std::string(name), std::move(*entry), budget_);
}

std::expected<Part, PackageError> Parts::open_required(std::string_view name) {
  auto part = open(name);
  if (!part) return std::unexpected(std::move(part.error()));
  if (!*part) return std::unexpected(PackageError::PartNotFound{std::string(name)});
  return std::move(**part);
}

}  // namespace workbook_reader::package
