// The reader of legacy BIFF8 workbooks (.xls, .xla): a Compound File whose "Workbook" (or
// "Book") stream is a sequence of BIFF records ([MS-XLS]). Everything it knows is read by
// `open` in one pass; the links to other workbooks come from the supporting-book records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "workbook_reader/cfb.h"
#include "workbook_reader/io.h"
#include "workbook_reader/metadata.h"
#include "workbook_reader/vba.h"

namespace workbook_reader {

class XlsError {
 public:
  struct Io {
    IoError error;
  };
  struct Cfb {
    CfbError error;
  };
  struct Vba {
    VbaError error;
  };
  struct StackLen {};
  struct Unrecognized {
    std::string typ;
    std::uint8_t val;
  };
  struct Password {};
  // A record or string too short for its fields: `expected` bytes needed, `found` present.
  struct Len {
    std::string typ;
    std::size_t expected;
    std::size_t found;
  };
  struct ContinueRecordTooShort {};
  struct EoStream {
    std::string what;
  };
  struct InvalidFormula {
    std::size_t stack_size;
  };
  struct IfTab {
    std::size_t value;
  };
  struct Etpg {
    std::uint8_t value;
  };
  struct NoVba {};
  using Value = std::variant<Io, Cfb, Vba, StackLen, Unrecognized, Password, Len,
                             ContinueRecordTooShort, EoStream, InvalidFormula, IfTab, Etpg, NoVba>;

  XlsError(IoError error) : value_(Io{std::move(error)}) {}
  XlsError(CfbError error) : value_(Cfb{std::move(error)}) {}
  XlsError(VbaError error) : value_(Vba{std::move(error)}) {}
  template <class V>
  requires std::is_constructible_v<Value, V> XlsError(V value) : value_(std::move(value)) {}

  const Value& value() const { return value_; }
  // "Workbook is password protected", "Cfb error: Cannot find Book stream", ...
  std::string display() const;
  // The variant's name and its payload: Password, Cfb(StreamNotFound("Book")), ...
  std::string debug() const;

 private:
  Value value_;
};

struct XlsOptions {
  // When set, the code page of every text in the stream; CodePage records are then ignored.
  std::optional<std::uint16_t> force_codepage;
};

class Xls {
 public:
  using error_type = XlsError;

  // Reads the container, the workbook globals and the links of the workbook in `source`.
  // Fails with the container's error (`Cfb`), `Password` for a protected or encrypted
  // workbook, or a record error (`EoStream`, `Len`, `ContinueRecordTooShort`).
  static std::expected<Xls, XlsError> open(std::unique_ptr<ByteSource> source);
  static std::expected<Xls, XlsError> open(std::unique_ptr<ByteSource> source, XlsOptions options);

  // Sheet names in workbook order and defined names with their formula texts.
  const Metadata& metadata() const { return metadata_; }
  // One path text per supporting-book record that names another workbook, in record order.
  std::span<const std::string> references() const { return link_targets_; }
  const XlsOptions& options() const { return options_; }

 private:
  Metadata metadata_;
  XlsOptions options_;
  std::vector<std::string> link_targets_;
};

}  // namespace workbook_reader
