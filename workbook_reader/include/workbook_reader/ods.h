// The Ods reader: OpenDocument spreadsheets (.ods), a ZIP package whose "mimetype" entry names
// the document type and whose "content.xml" holds every table. Everything is read during
// `open`, in one pass over "content.xml": the tables' cells, the table names and the named
// expressions. An OpenDocument spreadsheet never links to other workbooks.
#pragma once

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

#include "workbook_reader/datatype.h"
#include "workbook_reader/io.h"
#include "workbook_reader/metadata.h"
#include "workbook_reader/package.h"
#include "workbook_reader/xml.h"
#include "workbook_reader/zip.h"

namespace workbook_reader {

class OdsError {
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
  struct ParseInt {
    NumberParseError error;
  };
  struct ParseFloat {
    NumberParseError error;
  };
  struct InvalidMime {
    std::vector<std::uint8_t> bytes;  // the first bytes of "mimetype"
  };
  struct FileNotFound {
    std::string name;  // package entry name
  };
  struct Eof {
    std::string name;  // the element the document ended inside of
  };
  struct Mismatch {
    std::string expected;
    std::string found;  // the event met, as the XML reader describes it
  };
  // A failure of the package's parts with no variant of its own above: a part refused by the
  // size budget, or damaged after what was read of it.
  struct Package {
    PackageError error;
  };
  // Asking for the cells of a table the workbook does not have.
  struct TableNotFound {
    std::string name;
  };
  // A table's cells span a block too large to build for the cells the file holds.
  struct TooLarge {
    RangeTooLarge error;
  };
  using Value = std::variant<Io, Zip, Xml, ParseInt, ParseFloat, InvalidMime, FileNotFound, Eof,
                             Mismatch, Package, TableNotFound, TooLarge>;

  OdsError(IoError error) : value_(Io{std::move(error)}) {}
  OdsError(ZipError error) : value_(Zip{std::move(error)}) {}
  OdsError(XmlError error) : value_(Xml{std::move(error)}) {}
  // Into the variant of the same meaning: Zip, Xml, FileNotFound (a missing part), Eof (a part
  // ending before its end tag); Package for the rest.
  OdsError(PackageError error);
  template <class V>
  requires std::is_constructible_v<Value, V> OdsError(V value) : value_(std::move(value)) {}

  const Value& value() const { return value_; }
  template <class Kind>
  bool is() const {
    return std::holds_alternative<Kind>(value_);
  }
  // "Zip error: invalid Zip archive", "'content.xml' file not found in archive", ...
  std::string display() const;
  // The variant's name and its payload: Zip(InvalidArchive), FileNotFound("mimetype"), ...
  std::string debug() const;

 private:
  Value value_;
};

namespace ods {
class Tables;  // the tables' cells, laid out by the library's own sources
}

class Ods {
 public:
  using error_type = OdsError;

  // Checks that "mimetype" begins with the spreadsheet document type, then reads
  // "content.xml" whole. Fails with Zip, Io (a "mimetype" shorter than the type),
  // InvalidMime, FileNotFound, Xml, ParseInt (a repeat count), ParseFloat (a cell's value),
  // Mismatch (a row holding anything but cells, named expressions holding anything but
  // names), Eof (the document ending inside a text cell or a table), or Package; nothing read
  // is kept on failure.
  static std::expected<Ods, OdsError> open(std::unique_ptr<ByteSource> source);
  Ods(Ods&&) noexcept;
  Ods& operator=(Ods&&) noexcept;
  ~Ods();

  // The table names in document order (a repeated name is listed again) and the named
  // expressions as (name, expression), from the last list of them in the document.
  const Metadata& metadata() const { return metadata_; }
  // Always empty: an OpenDocument spreadsheet is a leaf of the link tree.
  std::span<const std::string> references() const { return {}; }

  // The values of table `name` (the last table of that name): the smallest block that holds
  // every cell with a value, Empty where a cell has none. Built when asked for, from the cells
  // kept by the open. Fails with TableNotFound, or TooLarge for a block far larger than the
  // cells the file holds.
  std::expected<Range<DataType>, OdsError> worksheet_range(std::string_view name) const;
  // The same for the formulas of table `name`, the empty text where a cell has none.
  std::expected<Range<std::string>, OdsError> worksheet_formula(std::string_view name) const;

 private:
  Ods();

  Metadata metadata_;
  std::unique_ptr<ods::Tables> tables_;
};

}  // namespace workbook_reader
