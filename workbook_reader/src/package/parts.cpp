#include "package/parts.h"

#include <algorithm>
#include <limits>

namespace workbook_reader::package {
namespace {

// A package so large that 100 times its size does not fit 64 bits is not limited at all.
std::uint64_t budget_for(std::uint64_t package_size) {
  if (package_size > std::numeric_limits<std::uint64_t>::max() / Parts::kBudgetPerPackageByte)
    return std::numeric_limits<std::uint64_t>::max();
  return std::max(Parts::kSmallestBudget, package_size * Parts::kBudgetPerPackageByte);
}

}  // namespace

std::expected<void, PackageError> Part::finish() {
  for (;;) {
    auto chunk = entry_.next();
    if (!chunk) return std::unexpected(PackageError::DamagedPart{name_, std::move(chunk.error())});
    if (chunk->kind == Chunk::Kind::End) return {};
  }
}

Parts::Parts(ZipArchive& archive, std::uint64_t package_size)
    : archive_(archive), budget_left_(budget_for(package_size)) {}

bool Parts::has(std::string_view name) const {
  for (std::size_t i = 0; i < archive_.entry_count(); ++i)
    if (archive_.name_of(i) == name) return true;
  return false;
}

std::expected<std::optional<Part>, PackageError> Parts::open(std::string_view name) {
  auto entry = archive_.by_name(name);
  if (!entry) {
    if (entry.error().is_file_not_found()) return std::nullopt;
    return std::unexpected(PackageError(std::move(entry.error())));
  }
  if (entry->size() > budget_left_)
    return std::unexpected(PackageError::PartTooLarge{std::string(name), entry->size()});
  budget_left_ -= entry->size();
  return Part(std::string(name), std::move(*entry));
}

std::expected<Part, PackageError> Parts::open_required(std::string_view name) {
  auto part = open(name);
  if (!part) return std::unexpected(std::move(part.error()));
  if (!*part) return std::unexpected(PackageError::PartNotFound{std::string(name)});
  return std::move(**part);
}

}  // namespace workbook_reader::package
