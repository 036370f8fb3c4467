// The Xlsx reader: Office Open XML workbooks (.xlsx, .xlsm, .xlam), a ZIP package of XML
// parts. Everything is read during `open`, each part once, as a stream: the shared strings, the
// cell-format kinds, the sheet list, the defined names, and the targets of the workbook's links
// to other workbooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "workbook_reader/io.h"
#include "workbook_reader/metadata.h"
#include "workbook_reader/vba.h"
#include "workbook_reader/xml.h"
#include "workbook_reader/zip.h"

namespace workbook_reader {

// Why a text is not a number (the payload of the number-parsing variants).
enum class NumberParseError { Empty, Invalid, OutOfRange };

class XlsxError {
 public:
  struct Io { IoError error; };
  struct Zip { ZipError error; };
  struct Vba { VbaError error; };
  struct Xml { XmlError error; };
  struct ParseFloat { NumberParseError error; };
  struct ParseInt { NumberParseError error; };
  struct XmlEof { std::string name; };           // local name of the awaited end tag
  struct UnexpectedNode { std::string name; };
  struct FileNotFound { std::string name; };     // package entry name
  struct Alphanumeric { std::uint8_t byte; };
  struct NumericColumn { std::uint8_t byte; };
  struct DimensionCount { std::uint64_t count; };
  struct CellTAttribute { std::string value; };
  struct CellRAttribute {};
  struct Unexpected { std::string text; };
  struct CellError { std::string value; };
  using Value = std::variant<Io, Zip, Vba, Xml, ParseFloat, ParseInt, XmlEof, UnexpectedNode,
                             FileNotFound, Alphanumeric, NumericColumn, DimensionCount,
                             CellTAttribute, CellRAttribute, Unexpected, CellError>;

  XlsxError(IoError error) : value_(Io{std::move(error)}) {}
  XlsxError(ZipError error) : value_(Zip{std::move(error)}) {}
  XlsxError(VbaError error) : value_(Vba{std::move(error)}) {}
  XlsxError(XmlError error) : value_(Xml{std::move(error)}) {}
  template <class V>
    requires std::is_constructible_v<Value, V>
  XlsxError(V value) : value_(std::move(value)) {}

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

// The shared-string table, stored compactly: every string's UTF-8 bytes back to back in one
// buffer, plus the end offset of each. A large table then costs little more than its text,
// where a std::string per item would add 32 bytes each and a heap block for most.
class SharedStrings {
 public:
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::string_view operator[](std::size_t index) const {
    const Item& item = items_[index];
    const bool follows = index > 0 && items_[index - 1].block == item.block;
    const std::size_t begin = follows ? items_[index - 1].end : 0;
    return std::string_view(blocks_[item.block]).substr(begin, item.end - begin);
  }

  // Appending: write an item's bytes into `buffer()`, then `commit()` them as one string, or
  // `discard()` them.
  std::string& buffer() {
    if (blocks_.empty()) blocks_.emplace_back();
    return blocks_.back();
  }
  void commit() {
    items_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1), blocks_.back().size()});
    // Text is kept in blocks that no item crosses: a full block is never regrown or copied,
    // so a part of hundreds of megabytes costs little more than its text.
    if (blocks_.back().size() >= kBlockSize) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlockSize);
    }
  }
  void discard() {
    const bool follows = !items_.empty() && items_.back().block == blocks_.size() - 1;
    buffer().resize(follows ? items_.back().end : 0);
  }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{8} << 20;
  struct Item {
    std::uint32_t block;
    std::size_t end;  // within the block; the item starts where the one before it in the block ends
  };
  std::vector<std::string> blocks_;
  std::vector<Item> items_;
};

class Xlsx {
 public:
  using error_type = XlsxError;

  // Opens the package and reads, in this order, "xl/sharedStrings.xml" and "xl/styles.xml"
  // (each skipped when missing), "xl/_rels/workbook.xml.rels" (required), "xl/workbook.xml"
  // (skipped when missing) and the relationship part of each external link counted in it.
  // Fails with Zip, Xml, XmlEof or FileNotFound; nothing read is kept on failure.
  static std::expected<Xlsx, XlsxError> open(std::unique_ptr<ByteSource> source);

  const Metadata& metadata() const { return metadata_; }
  // The `Target` of every relationship of the external-link relationship parts, in reading
  // order, entities resolved and otherwise as the file states them.
  std::span<const std::string> references() const { return link_targets_; }

  const SharedStrings& shared_strings() const { return shared_strings_; }
  // (sheet name, path of the sheet's part in the package), in workbook order.
  std::span<const std::pair<std::string, std::string>> sheet_parts() const { return sheet_parts_; }
  std::span<const CellFormat> cell_formats() const { return cell_formats_; }
  std::uint64_t external_reference_count() const { return external_reference_count_; }

 private:
  explicit Xlsx(ZipArchive archive) : archive_(std::move(archive)) {}

  ZipArchive archive_;
  SharedStrings shared_strings_;
  std::vector<std::pair<std::string, std::string>> sheet_parts_;
  std::vector<CellFormat> cell_formats_;
  Metadata metadata_;
  std::vector<std::string> link_targets_;
  std::uint64_t external_reference_count_ = 0;
};

// Reads one string item (`si`) whose start tag, named `item_name` (prefix included), the
// reader has just returned, and appends its text to `out`: the text of its first plain `t`, or
// the concatenated `t` of its rich-text runs; phonetic runs (`rPh`) are left out. Returns
// whether the item yields a text (false: nothing appended). The reader then stands after the
// item's end tag. Fails with Xml, or XmlEof with the empty name when the document ends inside.
std::expected<bool, XlsxError> read_string_into(XmlReader& reader, std::string_view item_name,
                                                std::string& out);
// The same, returning the text, or nothing when the item holds none.
std::expected<std::optional<std::string>, XlsxError> read_string(XmlReader& reader,
                                                                 std::string_view item_name);

// Reads a style sheet ("xl/styles.xml") to its `styleSheet` end tag: one CellFormat per `xf`
// of `cellXfs`. Fails with Xml, or XmlEof ("styleSheet", "numFmts", "cellXfs").
std::expected<std::vector<CellFormat>, XlsxError> read_styles(XmlReader& reader);

// True when every byte of the format code is one of "mdyMDYhsHS-/.: \" (also for "").
bool is_custom_date_format(std::string_view code);
// True for the built-in date format ids "14" to "22" and "45" to "47", compared as bytes.
bool is_builtin_date_format_id(std::string_view id);

}  // namespace workbook_reader
