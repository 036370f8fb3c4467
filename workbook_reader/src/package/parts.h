// The parts of a ZIP package, opened by name within a budget that guards against zip bombs,
// and each read to its end so that its size and CRC-32 are always checked.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "workbook_reader/package.h"
#include "workbook_reader/zip.h"

namespace workbook_reader::package {

// One part, opened for reading: its name and its entry's bytes.
class Part {
 public:
  Part(std::string name, ZipEntryReader entry) : name_(std::move(name)), entry_(std::move(entry)) {}

  const std::string& name() const { return name_; }
  ZipEntryReader& entry() { return entry_; }

  // Reads what is left of the part once its reader has what it needs, so that the entry's size
  // and CRC-32 are checked even when the last bytes were not needed: damaged data is an error,
  // not a silently shortened part. Fails with DamagedPart.
  std::expected<void, PackageError> finish();

 private:
  std::string name_;
  ZipEntryReader entry_;
};

// The parts a reader opens, within a budget: what they hold is kept as tables and lists, so
// together they may declare at most 256 MiB of data, or 100 times the package's size when that
// is more. Spreadsheet programs' XML compresses about 5 to 20 times, far inside it, while a
// package whose few compressed bytes claim gigabytes (a zip bomb) is refused before anything
// is inflated, instead of filling memory with what it inflates to.
class Parts {
 public:
  static constexpr std::uint64_t kSmallestBudget = std::uint64_t{256} << 20;
  static constexpr std::uint64_t kBudgetPerPackageByte = 100;

  // `archive` must outlive the Parts and the parts opened; `package_size` is the size of the
  // file the archive reads.
  Parts(ZipArchive& archive, std::uint64_t package_size);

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
  std::uint64_t budget_left_;
};

}  // namespace workbook_reader::package
