#include "workbook_reader/sheets.h"

#include <optional>
#include <string_view>

namespace workbook_reader {
namespace {

// The text after the last dot of the final file name; none for a name without a dot or whose
// only dot is its first character (".profile").
std::optional<std::string_view> extension_of(std::string_view path) {
#ifdef _WIN32
  const auto slash = path.find_last_of("/\\");
#else
  const auto slash = path.find_last_of('/');
#endif
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

template <Reader R>
std::expected<Sheets, Error> open_as(const std::string& path) {
  auto reader = open_workbook<R>(path);
  if (!reader) return std::unexpected(Error(std::move(reader.error())));
  return Sheets(std::move(*reader));
}

}  // namespace

std::expected<Sheets, Error> Sheets::open(std::unique_ptr<ByteSource>) {
  return std::unexpected(Error::msg("Sheets must be created from a Path"));
}

const Metadata& Sheets::metadata() const {
  return std::visit([](const auto& r) -> const Metadata& { return r.metadata(); }, reader_);
}

std::span<const std::string> Sheets::references() const {
  return std::visit([](const auto& r) { return r.references(); }, reader_);
}

std::expected<Sheets, Error> open_workbook_auto(const std::string& path) {
  const auto extension = extension_of(path);
  if (extension == "xls" || extension == "xla") return open_as<Xls>(path);
  if (extension == "xlsx" || extension == "xlsm" || extension == "xlam") return open_as<Xlsx>(path);
  if (extension == "xlsb") return open_as<Xlsb>(path);
  if (extension == "ods") return open_as<Ods>(path);

  // Unknown extension, or a known one in another letter case: try each reader in turn.
  for (auto attempt : {open_as<Xlsx>, open_as<Xls>, open_as<Xlsb>, open_as<Ods>})
    if (auto sheets = attempt(path)) return sheets;
  return std::unexpected(Error::msg("Cannot detect file format"));
}

}  // namespace workbook_reader
