// The Xlsx reader: Office Open XML workbooks (.xlsx, .xlsm, .xlam), a ZIP package of XML
// parts. Everything is read during `open`, each part once, as a stream: the shared strings, the
// cell-format kinds, the sheet list, the defined names, and the targets of the workbook's links
// to other workbooks.
#pragma once

#include <algorithm>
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
#include "workbook_reader/memory_block.h"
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
  // A failure of the package's parts with no variant of its own above: a part refused by the
  // size budget, or damaged after what was read of it.
  struct Package {
    PackageError error;
  };
  using Value = std::variant<Io, Zip, Vba, Xml, ParseFloat, ParseInt, XmlEof, UnexpectedNode,
                             FileNotFound, Alphanumeric, NumericColumn, DimensionCount,
                             CellTAttribute, CellRAttribute, Unexpected, CellError, Package>;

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

// The shared-string table, stored compactly: the strings' UTF-8 bytes back to back in a few
// large blocks, and one 8-byte entry per string. A large table then costs little more than its
// text, where a std::string per item would add 32 bytes each and a heap block for most; and
// since no block is ever regrown, filling the table copies nothing.
class SharedStrings {
 public:
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](std::size_t index) const;

  // Appending: write an item's bytes into `buffer()`, then `commit()` them as one string, or
  // `discard()` them; or `push` a string that is whole already.
  std::string& buffer() { return pending_; }
  void commit();
  void discard() { pending_.clear(); }
  // Inline: a large table takes millions of items, nearly all into the blocks in use.
  void push(std::string_view text) {
    if (text.size() > free_text_.size() || free_entries_.empty()) return push_into_new_block(text);
    std::copy(text.begin(), text.end(), reinterpret_cast<char*>(free_text_.data()));
    free_text_ = free_text_.subspan(text.size());
    free_entries_.front() = entry_base_ - free_text_.size();
    free_entries_ = free_entries_.subspan(1);
    ++count_;
  }

 private:
  void push_into_new_block(std::string_view text);
  struct Slot {
    std::size_t block, offset;
  };
  static Slot slot_of(std::size_t index);
  std::uint64_t* entry(std::size_t index) const;

  std::string pending_;            // the item being written
  std::vector<MemoryBlock> text_;  // filled in turn, each as far as whole items go
  // Entry of item i: the index of its text block (top 24 bits) and where its text ends in it
  // (low 40 bits); it begins where the item before it ends, or at the block's start when that
  // item is in another block. Entry blocks double in size (see slot_of).
  std::vector<MemoryBlock> entries_;
  std::size_t count_ = 0;
  // The unused parts of the last text and entry blocks, and the entry of an item ending at the
  // end of the last text block (an item's entry is that less the text block's free bytes).
  std::span<std::byte> free_text_;
  std::span<std::uint64_t> free_entries_;
  std::uint64_t entry_base_ = 0;
};

class Xlsx {
 public:
  using error_type = XlsxError;

  // Opens the package and reads, in this order, "xl/sharedStrings.xml" and "xl/styles.xml"
  // (each skipped when missing), "xl/_rels/workbook.xml.rels" (required), "xl/workbook.xml"
  // (skipped when missing) and the relationship part of each external link counted in it.
  // Fails with Zip, Xml, XmlEof or FileNotFound, or with Package for a part that the package's
  // size cannot back or whose data is damaged after what was read of it; nothing read is kept
  // on failure.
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

// Reads a shared-string part ("xl/sharedStrings.xml") to its `sst` end tag, appending the text
// of every item that yields one to `strings`. Fails with Xml, or XmlEof ("sst" or the empty
// name inside an item).
std::expected<void, XlsxError> read_shared_strings(XmlReader& reader, SharedStrings& strings);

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
// Reads the string items that follow straight from the reader's lookahead rather than through
// events, as long as their markup is what writers produce (tags and text, no comments, CDATA
// or processing instructions), and commits each to `strings` with the text read_string_into
// gives. Stops before anything else, leaving the reader there. Fails with Xml.
std::expected<void, XlsxError> read_simple_items(XmlReader& reader, SharedStrings& strings);

// Reads a style sheet ("xl/styles.xml") to its `styleSheet` end tag: one CellFormat per `xf`
// of `cellXfs`. Fails with Xml, or XmlEof ("styleSheet", "numFmts", "cellXfs").
std::expected<std::vector<CellFormat>, XlsxError> read_styles(XmlReader& reader);

// True when every byte of the format code is one of "mdyMDYhsHS-/.: \" (also for "").
bool is_custom_date_format(std::string_view code);
// True for the built-in date format ids "14" to "22" and "45" to "47", compared as bytes.
bool is_builtin_date_format_id(std::string_view id);

}  // namespace workbook_reader
