// The parts of a ZIP package, opened by name within a budget that guards against zip bombs,
// and each read to its end so that its size and CRC-32 are always checked.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "workbook_reader/byte_stream.h"
#include "workbook_reader/package.h"
#include "workbook_reader/zip.h"

namespace workbook_reader::package {

// What the parts opened so far may inflate to: 256 MiB, or 100 times the compressed bytes
// behind them when that is more. Spreadsheet programs' XML compresses about 5 to 20 times, far
// inside it. The budget follows the parts' own compressed bytes, never the size of the file: a
// sparse hole or random padding around the archive lifts nothing.
class InflateBudget {
 public:
  static constexpr std::uint64_t kSmallest = std::uint64_t{256} << 20;
  static constexpr std::uint64_t kPerCompressedByte = 100;

  // `smallest` replaces the 256 MiB for tests that show the limit on small data.
  explicit InflateBudget(std::uint64_t smallest = kSmallest) : smallest_(smallest) {}

  // Whether a part declaring `size` bytes behind `compressed` bytes fits beside the parts
  // declared before it; if so it is counted.
  bool declare(std::uint64_t size, std::uint64_t compressed);
  // Counts `inflated` bytes produced from `compressed` more bytes read from the archive; false
  // once what was inflated goes beyond the budget of what was read.
  bool spend(std::uint64_t inflated, std::uint64_t compressed);

 private:
  bool within(std::uint64_t inflated, std::uint64_t compressed) const;

  std::uint64_t smallest_;
  std::uint64_t declared_ = 0;
  std::uint64_t declared_compressed_ = 0;
  std::uint64_t inflated_ = 0;
  std::uint64_t compressed_read_ = 0;
};

// One part, opened for reading: its name and its entry's bytes, as a stream that stops with
// `EntryFault::BeyondBudget` once the package's parts inflate beyond their budget.
class Part final : public ChunkStream {
 public:
  Part(std::string name, ZipEntryReader entry, InflateBudget& budget)
      : name_(std::move(name)), entry_(std::move(entry)), budget_(&budget) {}

  const std::string& name() const { return name_; }
  // The uncompressed and compressed sizes the archive declares: claims, good for choosing how
  // to read.
  std::uint64_t size() const { return entry_.size(); }
  std::uint64_t compressed_size() const { return entry_.compressed_size(); }
  std::expected<Chunk, IoError> next() override;

  // Reads what is left of the part once its reader has what it needs, so that the entry's size
  // and CRC-32 are checked even when the last bytes were not needed: damaged data is an error,
  // not a silently shortened part. Fails with DamagedPart.
  std::expected<void, PackageError> finish();

 private:
  std::string name_;
  ZipEntryReader entry_;
  InflateBudget* budget_;
  std::uint64_t compressed_counted_ = 0;
};

// The parts a reader opens, within one InflateBudget: what they hold is kept as tables and
// lists, so a package whose few compressed bytes claim gigabytes (a zip bomb) is refused before
// anything is inflated, and one whose data inflates beyond what its sizes declared stops there,
// instead of filling memory with what it inflates to.
class Parts {
 public:
  // `archive` must outlive the Parts, and the Parts the parts opened.
  explicit Parts(ZipArchive& archive, InflateBudget budget = InflateBudget())
      : archive_(archive), budget_(budget) {}

  // True when the package has a part named `name`. Opens nothing.
  bool has(std::string_view name) const;
  // The part `name`, or nothing when the package has no such entry. Fails with Zip for any
  // other archive error, and with PartTooLarge for a part declaring more than the budget has
  // left.
  std::expected<std::optional<Part>, PackageError> open(std::string_view name);
  // The same, failing with PartNotFound when the part is missing.
  std::expected<Part, PackageError> open_required(std::string_view name);

 private:
  ZipArchive& archive_;
  InflateBudget budget_;
};

}  // namespace workbook_reader::package
