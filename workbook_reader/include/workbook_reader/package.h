// What the readers of ZIP packages (Office Open XML, binary Office Open XML, OpenDocument) share:
// the error of reading a package's parts, which each format's error converts into its own
// variants, and the error of reading a number from a part's text.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "workbook_reader/io.h"
#include "workbook_reader/xml.h"
#include "workbook_reader/zip.h"

namespace workbook_reader {

// Why a text is not a number (the payload of the readers' number-parsing variants).
enum class NumberParseError { Empty, Invalid, OutOfRange };

// The texts of a failed parse as a floating-point number ("invalid float literal", ...) and as
// an integer ("invalid digit found in string", ...).
std::string float_parse_error_text(NumberParseError error);
std::string int_parse_error_text(NumberParseError error);

// A failure of reading a package's parts, by kind.
class PackageError {
 public:
  struct Zip {  // the archive could not open the part
    ZipError error;
  };
  struct Xml {  // the part is not well-formed XML, or reading its data failed on the way
    XmlError error;
  };
  struct PartNotFound {  // a part the reader requires is missing
    std::string name;
  };
  struct UnexpectedEnd {  // the part ended before the end tag awaited (its local name)
    std::string element;
  };
  struct PartTooLarge {  // refused before it is read: the package cannot hold what it declares
    std::string name;
    std::uint64_t declared_size;
  };
  struct DamagedPart {  // the rest of the part, after what was read, failed the size or CRC check
    std::string name;
    IoError error;
  };
  using Value = std::variant<Zip, Xml, PartNotFound, UnexpectedEnd, PartTooLarge, DamagedPart>;

  PackageError(ZipError error) : value_(Zip{std::move(error)}) {}
  PackageError(XmlError error) : value_(Xml{std::move(error)}) {}
  template <class V>
  requires std::is_constructible_v<Value, V> PackageError(V value) : value_(std::move(value)) {}

  const Value& value() const { return value_; }
  template <class Kind>
  bool is() const {
    return std::holds_alternative<Kind>(value_);
  }
  // "Zip error: invalid Zip archive", "part 'xl/workbook.xml' is damaged: CRC-32 mismatch", ...
  std::string display() const;
  // The variant's name and its payload: PartNotFound("content.xml"), ...
  std::string debug() const;

 private:
  Value value_;
};

}  // namespace workbook_reader
