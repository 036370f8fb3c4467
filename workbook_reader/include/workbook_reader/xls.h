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
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "workbook_reader/cfb.h"
#include "workbook_reader/datatype.h"
#include "workbook_reader/io.h"
#include "workbook_reader/metadata.h"
#include "workbook_reader/vba.h"
#include "workbook_reader/xls_encoding.h"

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
  // A formula token whose fields run past the formula's tokens: its code and where it starts.
  struct TokenCut {
    std::uint8_t ptg;
    std::size_t at;
  };
  // A formula whose text would be longer than `limit` bytes.
  struct FormulaTooLong {
    std::size_t limit;
  };
  // A sheet's block of values too large to be held (see `max_block_values`).
  struct TooLarge {
    RangeTooLarge range;
  };
  using Value = std::variant<Io, Cfb, Vba, StackLen, Unrecognized, Password, Len,
                             ContinueRecordTooShort, EoStream, InvalidFormula, IfTab, Etpg, NoVba,
                             TokenCut, FormulaTooLong, TooLarge>;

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

  // Reads the container, the VBA project, the workbook globals and the links of the workbook in
  // `source`, and checks every sheet's cell records (their values and formula texts are taken
  // from the workbook stream, which the reader keeps, when a sheet's block is asked for). Fails
  // with the container's error (`Cfb`), `Password` for a protected or encrypted workbook, or a
  // record error of the globals (`EoStream`, `Len`, `ContinueRecordTooShort`). A sheet or a VBA
  // project that cannot be read does not fail the open: the links do not depend on them, and their
  // error is kept for whoever asks for them.
  static std::expected<Xls, XlsError> open(std::unique_ptr<ByteSource> source);
  static std::expected<Xls, XlsError> open(std::unique_ptr<ByteSource> source, XlsOptions options);

  // Sheet names in workbook order and defined names with their formula texts.
  const Metadata& metadata() const { return metadata_; }
  // One path text per supporting-book record that names another workbook, in record order.
  std::span<const std::string> references() const { return link_targets_; }
  const XlsOptions& options() const { return options_; }

  // The cell values of the sheet named `name` as one block, built now from its cells; nothing
  // for an unknown name. Fails with the error that ended the sheet's reading, or `TooLarge`.
  std::optional<std::expected<Range<DataType>, XlsError>> worksheet_range(
      std::string_view name) const;
  // The formula texts of the sheet named `name`, likewise, rendered now.
  std::optional<std::expected<Range<std::string>, XlsError>> worksheet_formula(
      std::string_view name) const;
  // Every sheet's name and block of values, in workbook order; fails with the first sheet's
  // error.
  std::expected<std::vector<std::pair<std::string, Range<DataType>>>, XlsError> worksheets() const;
  // The VBA project: nothing when the workbook has none, else the project or the error that
  // ended its reading.
  const std::optional<std::expected<VbaProject, VbaError>>& vba_project() const { return vba_; }

 private:
  // A sheet the open checked: where its records lie in the workbook stream. Its values and
  // formula texts are read from them when its blocks are asked for: the records are the most
  // compact form of its cells, and the links need none of them.
  struct SheetRecords {
    std::size_t position;
    std::size_t extent;  // bytes up to the next sheet or the end of the stream
  };

  void read_sheets(std::span<const std::pair<std::uint32_t, std::string>> sheets);
  const std::expected<SheetRecords, XlsError>* find_sheet(std::string_view name) const;
  std::expected<Range<DataType>, XlsError> values_of(const SheetRecords& sheet) const;

  // By sheet name, in workbook order; a later sheet of the same name replaces an earlier one.
  std::vector<std::pair<std::string, std::expected<SheetRecords, XlsError>>> sheet_ranges_;
  std::vector<std::byte> stream_;        // the workbook stream
  std::vector<std::string> strings_;     // the shared strings
  std::vector<std::uint32_t> xti_;       // first sheet of each external-sheet entry
  std::optional<XlsEncoding> encoding_;  // the texts' encoding, set by the open
  std::optional<std::expected<VbaProject, VbaError>> vba_;
  Metadata metadata_;
  XlsOptions options_;
  std::vector<std::string> link_targets_;
};

}  // namespace workbook_reader
