// The Xlsb reader: binary Office Open XML workbooks (.xlsb), a ZIP package whose workbook and
// shared-string parts are [MS-XLSB] record streams and whose relationships are XML. Everything
// is read during `open`, each part once, as a stream: the shared strings, the sheet list, the
// external sheet table and the defined names with their formula text. A binary workbook
// contributes no links: it is always a leaf of the link tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "workbook_reader/io.h"
#include "workbook_reader/metadata.h"
#include "workbook_reader/package.h"
#include "workbook_reader/vba.h"
#include "workbook_reader/xml.h"
#include "workbook_reader/zip.h"

namespace workbook_reader {

class XlsbError {
 public:
  struct Io {
    IoError error;
  };
  struct Zip {
    ZipError error;
  };
  struct Xml {
    XmlError error;
  };
  struct Vba {
    VbaError error;
  };
  struct Mismatch {
    std::string expected;
    std::uint16_t found;  // the record type met
  };
  struct FileNotFound {
    std::string name;  // package entry name
  };
  struct StackLen {};
  struct UnsupportedType {
    std::uint16_t type;
  };
  struct Etpg {
    std::uint8_t code;
  };
  struct IfTab {
    std::uint64_t index;
  };
  struct BErr {
    std::uint8_t code;
  };
  struct Ptg {
    std::uint8_t token;
  };
  struct CellError {
    std::uint8_t code;
  };
  struct WideStr {
    std::uint64_t ws_len;   // bytes the string needs, its count included
    std::uint64_t buf_len;  // bytes there are
  };
  // A failure of the package's parts with no variant of its own above: a part refused by the
  // size budget, or damaged after what was read of it.
  struct Package {
    PackageError error;
  };
  using Value = std::variant<Io, Zip, Xml, Vba, Mismatch, FileNotFound, StackLen, UnsupportedType,
                             Etpg, IfTab, BErr, Ptg, CellError, WideStr, Package>;

  XlsbError(IoError error) : value_(Io{std::move(error)}) {}
  XlsbError(ZipError error) : value_(Zip{std::move(error)}) {}
  XlsbError(XmlError error) : value_(Xml{std::move(error)}) {}
  XlsbError(VbaError error) : value_(Vba{std::move(error)}) {}
  // Into the variant of the same meaning: Zip, Xml, FileNotFound (a missing part); Package for
  // the rest.
  XlsbError(PackageError error);
  template <class V>
  requires std::is_constructible_v<Value, V> XlsbError(V value) : value_(std::move(value)) {}

  const Value& value() const { return value_; }
  template <class Kind>
  bool is() const {
    return std::holds_alternative<Kind>(value_);
  }
  // "Expecting end of sheet, got 85", "File not found: 'xl/workbook.bin'", ...
  std::string display() const;
  // The variant's name and its payload: Mismatch("end of sheet", 133), WideStr(10, 9), ...
  std::string debug() const;

 private:
  Value value_;
};

class StringTable;  // the shared-string table, laid out by the library's own sources

class Xlsb {
 public:
  using error_type = XlsbError;

  // Opens the package and reads, in this order, "xl/sharedStrings.bin" (skipped when it cannot
  // be opened), "xl/_rels/workbook.bin.rels" (skipped when missing) and "xl/workbook.bin"
  // (required) up to the first record after its defined names. Fails with Zip, Io (a part
  // ending before a record it needs, or inside one), Xml, FileNotFound, Mismatch (a record
  // other than a sheet inside the sheet list), WideStr, a defined name's formula error, or
  // Package; nothing read is kept on failure.
  static std::expected<Xlsb, XlsbError> open(std::unique_ptr<ByteSource> source);
  Xlsb(Xlsb&&) noexcept;
  Xlsb& operator=(Xlsb&&) noexcept;
  ~Xlsb();

  // The sheet names in the order of the sheet records, and the defined names as (name, formula
  // text) in record order.
  const Metadata& metadata() const { return metadata_; }
  // Always empty: a binary workbook is a leaf of the link tree.
  std::span<const std::string> references() const { return {}; }

  // The shared-string table: how many strings it holds, and string `index` (below that).
  std::size_t shared_string_count() const;
  std::string_view shared_string(std::size_t index) const;
  // (sheet name, path of the sheet's part in the package), in the order of the sheet records.
  std::span<const std::pair<std::string, std::string>> sheet_parts() const { return sheet_parts_; }
  // The sheet each entry of the external sheet table names, as defined names' formulas see it.
  std::span<const std::string> extern_sheet_names() const { return extern_sheet_names_; }

 private:
  explicit Xlsb(ZipArchive archive);

  ZipArchive archive_;
  std::vector<std::string> extern_sheet_names_;
  std::vector<std::pair<std::string, std::string>> sheet_parts_;
  std::unique_ptr<StringTable> shared_strings_;
  Metadata metadata_;
};

}  // namespace workbook_reader
