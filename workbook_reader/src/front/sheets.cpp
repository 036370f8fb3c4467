#include "workbook_reader/sheets.h"

#include <new>
#include <optional>
#include <stdexcept>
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

using SourceResult = std::expected<std::unique_ptr<ByteSource>, IoError>;

// Opens with R the source that `open_source` makes; its failure to open becomes R's own I/O
// error. Running out of memory while reading one workbook (a size the file claims that cannot
// be allocated, or more data than the machine holds) is that workbook's failure, not the end of
// the caller: everything the attempt allocated is released on the way out.
template <Reader R, class OpenSource>
std::expected<Sheets, Error> open_as(const OpenSource& open_source) {
  try {
    auto source = open_source();
    if (!source) return std::unexpected(Error(typename R::error_type(std::move(source.error()))));
    auto reader = R::open(std::move(*source));
    if (!reader) return std::unexpected(Error(std::move(reader.error())));
    return Sheets(std::move(*reader));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::out_of_memory());
  } catch (const std::length_error&) {
    return std::unexpected(Error::out_of_memory());
  }
}

// The reader the extension of `path` names opens `open_once`'s source; for any other
// extension each reader in turn tries a source from `open_again`.
template <class OpenOnce, class OpenAgain>
std::expected<Sheets, Error> open_by_extension(std::string_view path, const OpenOnce& open_once,
                                               const OpenAgain& open_again) {
  const auto extension = extension_of(path);
  if (extension == "xls" || extension == "xla") return open_as<Xls>(open_once);
  if (extension == "xlsx" || extension == "xlsm" || extension == "xlam")
    return open_as<Xlsx>(open_once);
  if (extension == "xlsb") return open_as<Xlsb>(open_once);
  if (extension == "ods") return open_as<Ods>(open_once);

  // Unknown extension, or a known one in another letter case: try each reader in turn.
  for (auto attempt : {open_as<Xlsx, OpenAgain>, open_as<Xls, OpenAgain>, open_as<Xlsb, OpenAgain>,
                       open_as<Ods, OpenAgain>})
    if (auto sheets = attempt(open_again)) return sheets;
  return std::unexpected(Error::msg("Cannot detect file format"));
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
  const auto open_file = [&] { return open_file_source(path); };
  return open_by_extension(path, open_file, open_file);
}

std::expected<Sheets, Error> open_workbook_auto(const std::string& path,
                                                std::vector<std::byte> contents) {
  const auto take = [&] {
    return SourceResult(std::make_unique<MemorySource>(std::move(contents)));
  };
  const auto copy = [&] { return SourceResult(std::make_unique<MemorySource>(contents)); };
  return open_by_extension(path, take, copy);
}

}  // namespace workbook_reader
