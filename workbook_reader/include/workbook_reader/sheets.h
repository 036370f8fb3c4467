// The reader front: one door to open a workbook of any supported format.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "workbook_reader/errors.h"
#include "workbook_reader/metadata.h"

namespace workbook_reader {

// An opened workbook of one of the four formats.
class Sheets {
 public:
  using Value = std::variant<Xls, Xlsx, Xlsb, Ods>;
  using error_type = Error;

  explicit Sheets(Value reader) : reader_(std::move(reader)) {}

  // Always fails: a `Sheets` is made from a path, by `open_workbook_auto`, so that the format
  // can be chosen from the file name.
  static std::expected<Sheets, Error> open(std::unique_ptr<ByteSource> source);

  const Value& reader() const { return reader_; }
  const Metadata& metadata() const;
  std::span<const std::string> references() const;

 private:
  Value reader_;
};

static_assert(Reader<Xls> && Reader<Xlsx> && Reader<Xlsb> && Reader<Ods> && Reader<Sheets>);

// Opens the file at `path` (UTF-8) with reader R: the file's failure to open becomes R's own
// I/O error.
template <Reader R>
std::expected<R, typename R::error_type> open_workbook(const std::string& path) {
  auto source = open_file_source(path);
  if (!source) return std::unexpected(typename R::error_type(std::move(source.error())));
  return R::open(std::move(*source));
}

// Opens the workbook at `path` with the reader its extension names (exact letter case), or,
// for any other extension, with the first of Xlsx, Xls, Xlsb, Ods that accepts it; fails with
// "Cannot detect file format" when none does.
std::expected<Sheets, Error> open_workbook_auto(const std::string& path);
// The same for a workbook whose bytes were already read from `path` (`contents`): no file is
// opened, the path only chooses the reader.
std::expected<Sheets, Error> open_workbook_auto(const std::string& path,
                                                std::vector<std::byte> contents);

}  // namespace workbook_reader
