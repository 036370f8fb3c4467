// The Xlsx reader: Office Open XML workbooks (.xlsx, .xlsm, .xlam), a ZIP package of XML
// parts. Everything is read during `open`, each part once, as a stream: the shared strings, the
// cell-format kinds, the sheet list, the defined names, and the targets of the workbook's links
// to other workbooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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

class XlsxError {
 public:
  struct Io {
    IoError error;
  };
  struct Zip {
    ZipError error;
  };
  struct Vba {
    VbaError error;
  };
  struct Xml {
    XmlError error;
  };
  struct ParseFloat {
    NumberParseError error;
  };
  struct ParseInt {
    NumberParseError error;
  };
  struct XmlEof {
    std::string name;
  };  // local name of the awaited end tag
  struct UnexpectedNode {
    std::string name;
  };
  struct FileNotFound {
    std::string name;
  };  // package entry name
  struct Alphanumeric {
    std::uint8_t byte;
  };
  struct NumericColumn {
    std::uint8_t byte;
  };
  struct DimensionCount {
    std::uint64_t count;
  };
  struct CellTAttribute {
    std::string value;
  };
  struct CellRAttribute {};
  struct Unexpected {
    std::string text;
  };
  struct CellError {
    std::string value;
  };
  // The workbook is encrypted (a compound file holding the encrypted package, not a ZIP).
  struct Password {};
  // A failure of the package's parts with no variant of its own above: a part refused by the
  // size budget, or damaged after what was read of it.
  struct Package {
    PackageError error;
  };
  using Value =
      std::variant<Io, Zip, Vba, Xml, ParseFloat, ParseInt, XmlEof, UnexpectedNode, FileNotFound,
                   Alphanumeric, NumericColumn, DimensionCount, CellTAttribute, CellRAttribute,
                   Unexpected, CellError, Password, Package>;

  XlsxError(IoError error) : value_(Io{std::move(error)}) {}
  XlsxError(ZipError error) : value_(Zip{std::move(error)}) {}
  XlsxError(VbaError error) : value_(Vba{std::move(error)}) {}
  XlsxError(XmlError error) : value_(Xml{std::move(error)}) {}
  // Into the variant of the same meaning: Zip, Xml, FileNotFound (a missing part), XmlEof (a
  // part ending before its end tag); Package for the rest.
  XlsxError(PackageError error);
  template <class V>
  requires std::is_constructible_v<Value, V> XlsxError(V value) : value_(std::move(value)) {}

  const Value& value() const { return value_; }
  // "Zip error: invalid Zip archive", "File not found 'xl/_rels/workbook.xml.rels'", ...
  std::string display() const;
  // The variant's name and its payload: Zip(InvalidArchive), XmlEof("workbook"), ...
  std::string debug() const;

 private:
  Value value_;
};

// The number-format kind of a cell style: whether its values are dates.
enum class CellFormat : std::uint8_t { Other = 0, Date = 1 };

class StringTable;  // the shared-string table, laid out by the library's own sources

class Xlsx {
 public:
  using error_type = XlsxError;

  // Opens the package and reads, in this order, the shared strings and the styles beside the
  // workbook part (each skipped when missing), the workbook part's relationships (required),
  // the workbook part (skipped when missing) and, for each external reference in it, the
  // relationships of the part its relationship id names (skipped when missing). The workbook
  // part is "xl/workbook.xml", else the one the package's relationships name. Fails with
  // Password for an encrypted workbook, Zip, Xml, XmlEof or FileNotFound, or with Package for a
  // part declaring more than the compressed bytes of the parts read can back or whose data is
  // damaged after what was read of it (data inflating beyond that budget fails the part's read,
  // as damaged data does); nothing read is kept on failure.
  static std::expected<Xlsx, XlsxError> open(std::unique_ptr<ByteSource> source);
  Xlsx(Xlsx&&) noexcept;
  Xlsx& operator=(Xlsx&&) noexcept;
  ~Xlsx();

  const Metadata& metadata() const { return metadata_; }
  // The `Target` of every relationship that names a file outside the package in the
  // external-link parts' relationships, in the order of the external references, entities
  // resolved and otherwise as the file states them.
  std::span<const std::string> references() const { return link_targets_; }

  // The shared-string table: how many strings it holds, and string `index` (below that).
  std::size_t shared_string_count() const;
  std::string_view shared_string(std::size_t index) const;
  // (sheet name, path of the sheet's part in the package), in workbook order.
  std::span<const std::pair<std::string, std::string>> sheet_parts() const { return sheet_parts_; }
  std::span<const CellFormat> cell_formats() const { return cell_formats_; }
  std::uint64_t external_reference_count() const { return external_reference_count_; }

 private:
  explicit Xlsx(ZipArchive archive);

  ZipArchive archive_;
  std::unique_ptr<StringTable> shared_strings_;
  std::vector<std::pair<std::string, std::string>> sheet_parts_;
  std::vector<CellFormat> cell_formats_;
  Metadata metadata_;
  std::vector<std::string> link_targets_;
  std::uint64_t external_reference_count_ = 0;
};

}  // namespace workbook_reader
