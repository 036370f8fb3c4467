// Opening an OpenDocument spreadsheet: the "mimetype" entry is checked, then "content.xml" is
// read once, front to back, with text trimmed (the whitespace that producers indent their XML
// with is no cell text). Names are compared whole, prefix included: the producers all write the
// usual prefixes (table:, office:, text:).
#include "workbook_reader/ods.h"

#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>

#include "ods/ods_format.h"
#include "ods/tables.h"
#include "package/numbers.h"
#include "package/parts.h"
#include "package/xml_part.h"
#include "text/same_text.h"

namespace workbook_reader {
namespace {

using ods::CellStore;
using ods::TableCells;
using ods::Tables;
using package::attribute_text;
using package::Parts;
using package::read_xml_part;

using Result = std::expected<void, OdsError>;

std::unexpected<OdsError> failure(OdsError error) { return std::unexpected(std::move(error)); }

Result check_mimetype(Parts& parts) {
  auto part = parts.open_required(ods::kMimetypePart);
  if (!part) return failure(std::move(part.error()));
  // Only the length of the spreadsheet type is compared, so a longer type that begins with it
  // (the template's) is accepted; the rest is still read, for its CRC-32 check.
  // Read through the part, as every part is, so that its bytes count against the budget.
  std::array<std::byte, ods::kSpreadsheetMimetype.size()> head{};
  for (std::size_t filled = 0; filled < head.size();) {
    auto chunk = part->next();
    if (!chunk) return failure(std::move(chunk.error()));
    if (chunk->kind == Chunk::Kind::End) return failure(IoError(IoError::UnexpectedEof{}));
    const std::size_t n = std::min(head.size() - filled, chunk->bytes.size());
    std::copy_n(chunk->bytes.begin(), n, head.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += n;
  }
  const auto expected = std::as_bytes(std::span(ods::kSpreadsheetMimetype));
  if (!std::ranges::equal(head, expected)) {
    std::vector<std::uint8_t> bytes;
    for (const std::byte b : head) bytes.push_back(std::to_integer<std::uint8_t>(b));
    return failure(OdsError::InvalidMime{std::move(bytes)});
  }
  if (auto finished = part->finish(); !finished) return failure(std::move(finished.error()));
  return {};
}

// Numbers are parsed from an attribute's raw bytes, not unescaped. Nor are they decoded: in any
// encoding the reader takes, the ASCII bytes of a number stand for themselves, and decoding could
// only turn the other bytes into other characters that no number holds either, so the result is
// the same without the copy (a large table has millions of numbers).

// A repeat count: a signed 32-bit decimal integer.
std::expected<std::int32_t, OdsError> parse_repeat(std::string_view raw) {
  auto count = package::parse_int32(raw);
  if (!count) return failure(OdsError::ParseInt{count.error()});
  return *count;
}

// What a cell's attributes give it. One is reused from cell to cell of a table, so that the
// buffers of its texts are allocated once.
struct CellAttributes {
  enum class Value : std::uint8_t { Empty, Number, Boolean, Text };

  std::int32_t repeat = 1;
  Value value = Value::Empty;
  double number = 0;
  bool boolean = false;
  std::string text;        // the value of a Text cell
  std::string formula;     // the empty text: none
  bool value_set = false;  // a value attribute was taken: later ones, and the type, are not
  bool text_type = false;  // the value is the cell's text content, unless one was set

  void clear() {
    repeat = 1;
    value = Value::Empty;
    text.clear();
    formula.clear();
    value_set = text_type = false;
  }
};

// Replaces `out` with the unescaped text of an attribute's raw value.
Result take_attribute_text(const XmlReader& reader, std::string_view raw, std::string& out) {
  out.clear();
  if (auto added = reader.unescape_into(raw, out); !added)
    return failure(PackageError(std::move(added.error())));
  return {};
}

// The attributes of a cell that the reader takes.
enum class CellKey : std::uint8_t {
  Other,
  ColumnsRepeated,
  Formula,
  ValueType,
  Value,
  StringValue,
  DateValue,
  TimeValue,
  BooleanValue
};

// Which of them `key` is. A table has millions of cells of a few attributes each: the key's
// length tells which name it can be (of the three of one length, its eighth byte tells), so that
// each key is compared with one name at most.
CellKey cell_key(std::string_view key) {
  const auto named = [key](std::string_view name, CellKey kind) {
    return same_text(key, name) ? kind : CellKey::Other;
  };
  static_assert(ods::kDateValue.size() == ods::kValueType.size() &&
                ods::kTimeValue.size() == ods::kValueType.size());
  switch (key.size()) {
    case ods::kColumnsRepeated.size():
      return named(ods::kColumnsRepeated, CellKey::ColumnsRepeated);
    case ods::kFormula.size(): return named(ods::kFormula, CellKey::Formula);
    case ods::kValue.size(): return named(ods::kValue, CellKey::Value);
    case ods::kStringValue.size(): return named(ods::kStringValue, CellKey::StringValue);
    case ods::kBooleanValue.size(): return named(ods::kBooleanValue, CellKey::BooleanValue);
    case ods::kValueType.size():
      switch (key[7]) {  // after "office:"
        case 'v': return named(ods::kValueType, CellKey::ValueType);
        case 'd': return named(ods::kDateValue, CellKey::DateValue);
        case 't': return named(ods::kTimeValue, CellKey::TimeValue);
        default: return CellKey::Other;
      }
    default: return CellKey::Other;
  }
}

// One attribute of a cell, in document order: the first value attribute decides the value, and
// the value type counts only before it; the last formula wins.
Result take_cell_attribute(const XmlReader& reader, CellKey key, std::string_view raw,
                           CellAttributes& cell) {
  using Value = CellAttributes::Value;
  if (key == CellKey::Formula) return take_attribute_text(reader, raw, cell.formula);
  if (cell.value_set) return {};
  switch (key) {
    case CellKey::ValueType: cell.text_type = same_text(raw, "string"); return {};
    case CellKey::Value: {
      auto number = package::parse_float(raw);
      if (!number) return failure(OdsError::ParseFloat{number.error()});
      cell.value = Value::Number;
      cell.number = *number;
      break;
    }
    case CellKey::StringValue:
    case CellKey::DateValue:
    case CellKey::TimeValue:
      if (auto taken = take_attribute_text(reader, raw, cell.text); !taken) return taken;
      cell.value = Value::Text;
      break;
    case CellKey::BooleanValue:
      cell.value = Value::Boolean;
      cell.boolean = same_text(raw, "true") || same_text(raw, "TRUE");
      break;
    case CellKey::Other:
    case CellKey::ColumnsRepeated:
    case CellKey::Formula: return {};
  }
  cell.value_set = true;
  return {};
}

// The repeat count and the value and formula of a cell, from its start tag, into `cell`. The
// repeat count is taken first: its failures (a malformed attribute before it, a count that is
// no 32-bit integer) come before those of the value's attributes, which are kept until it is
// known.
Result read_cell_attributes(const XmlReader& reader, const XmlEvent& start, CellAttributes& cell) {
  cell.clear();
  std::optional<std::string_view> repeat;
  std::optional<OdsError> value_failure;
  auto attributes = start.attributes();
  while (auto attribute = attributes.next()) {
    if (!*attribute) {
      if (!repeat) return failure(std::move(attribute->error()));
      if (!value_failure) value_failure = OdsError(std::move(attribute->error()));
      break;
    }
    const auto& [name, raw] = **attribute;
    const CellKey key = cell_key(name);
    if (!repeat && key == CellKey::ColumnsRepeated) repeat = raw;
    if (!value_failure)
      if (auto taken = take_cell_attribute(reader, key, raw, cell); !taken)
        value_failure = std::move(taken.error());
    if (value_failure && repeat) break;
  }
  if (repeat) {
    auto count = parse_repeat(*repeat);
    if (!count) return failure(std::move(count.error()));
    cell.repeat = *count;
  }
  if (value_failure) return failure(std::move(*value_failure));
  return {};
}

bool is_cell(std::string_view name) {
  return same_text(name, ods::kTableCell) || same_text(name, ods::kCoveredTableCell);
}

// The text content of a cell, up to and including its end tag, into `text`: the paragraphs'
// texts joined by line feeds, one space for each space element, the text of any other element
// included.
Result read_cell_text(XmlReader& reader, std::string& text) {
  text.clear();
  // Most text cells hold one paragraph of plain text, taken at once.
  if (const auto plain =
          reader.take_framed_text(ods::kParagraphOpen, ods::kParagraphAndCellClose)) {
    if (auto added = reader.unescape_into(*plain, text); !added)
      return failure(std::move(added.error()));
    return {};
  }
  bool first_paragraph = true;
  for (;;) {
    auto event = reader.next();
    if (!event) return failure(std::move(event.error()));
    switch (event->kind) {
      case XmlEventKind::Start:
        if (same_text(event->name, ods::kParagraph)) {
          if (!first_paragraph) text += '\n';
          first_paragraph = false;
        } else if (same_text(event->name, ods::kSpace)) {
          text += ' ';
        }
        break;
      case XmlEventKind::End:
        if (is_cell(event->name)) return {};
        break;
      case XmlEventKind::Text:
        if (auto added = reader.unescape_into(event->body, text); !added)
          return failure(std::move(added.error()));
        break;
      case XmlEventKind::Eof: return failure(OdsError::Eof{std::string(ods::kTableCell)});
      case XmlEventKind::CData:
      case XmlEventKind::Comment:
      case XmlEventKind::ProcessingInstruction:
      case XmlEventKind::DocType: break;
    }
  }
}

// Positions stop growing here: far beyond the last a block can hold (2^32-1), and far from
// overflowing however many repeat counts of up to 2^31-1 a row adds up.
constexpr std::uint64_t kPositionCap = std::uint64_t{1} << 40;

// The table being read: the store its cells go to, its runs there so far, and where the next
// cell goes: the current row's first row, the number of rows it stands for, the position in
// it; and the cell being read.
struct TableInProgress {
  explicit TableInProgress(CellStore& cell_store)
      : store(cell_store), cells{store.values.next_span(), store.formulas.next_span()} {}

  CellStore& store;
  TableCells cells;
  std::uint64_t row = 0;
  std::uint32_t rows = 1;
  std::uint64_t column = 0;
  CellAttributes cell;
};

// The value of `cell` as the table keeps it, its text put in the text store; nothing for
// Empty.
std::optional<ods::StoredValue> stored_value(const CellAttributes& cell, CellStore& store) {
  using Value = CellAttributes::Value;
  switch (cell.value) {
    case Value::Empty: return std::nullopt;
    case Value::Number: return cell.number;
    case Value::Boolean: return cell.boolean;
    case Value::Text: store.texts.push(cell.text); return ods::TextIndex{store.texts.size() - 1};
  }
  return std::nullopt;
}

// A cell repeated `repeat` times takes that many positions; a count of 0 or below, none. Only
// a cell with a value or a formula is kept, as one run over the rows of its row.
void add_cell(TableInProgress& table) {
  const CellAttributes& cell = table.cell;
  if (cell.repeat <= 0) return;
  const auto columns = static_cast<std::uint32_t>(cell.repeat);
  if (table.rows > 0) {
    CellStore& store = table.store;
    if (auto value = stored_value(cell, store))
      store.values.push_back(table.cells.values, table.row, table.column, table.rows, columns,
                             *value);
    if (!cell.formula.empty()) {
      store.texts.push(cell.formula);
      store.formulas.push_back(table.cells.formulas, table.row, table.column, table.rows, columns,
                               ods::TextIndex{store.texts.size() - 1});
    }
  }
  table.column = std::min(table.column + columns, kPositionCap);
}

// A cell whose start tag `start` was just read, up to and including its end tag.
Result read_cell(XmlReader& reader, const XmlEvent& start, TableInProgress& table) {
  CellAttributes& cell = table.cell;
  if (auto read = read_cell_attributes(reader, start, cell); !read) return read;
  if (!cell.value_set && cell.text_type) {
    if (auto read = read_cell_text(reader, cell.text); !read) return read;
    cell.value = CellAttributes::Value::Text;
  } else if (auto skipped = reader.skip_to_end(start.name); !skipped) {
    return failure(std::move(skipped.error()));
  }
  add_cell(table);
  return {};
}

// A row's cells, up to and including its end tag. A row holds cells only: anything else, a
// comment or the end of the document included, is a Mismatch.
Result read_row(XmlReader& reader, TableInProgress& table) {
  for (;;) {
    auto event = reader.next();
    if (!event) return failure(std::move(event.error()));
    if (event->kind == XmlEventKind::Start && is_cell(event->name)) {
      if (auto read = read_cell(reader, *event, table); !read) return read;
    } else if (event->kind == XmlEventKind::End && same_text(event->name, ods::kTableRow)) {
      return {};
    } else {
      return failure(OdsError::Mismatch{"table-cell", XmlReader::describe(*event)});
    }
  }
}

// How many rows a row element stands for: its first `table:number-rows-repeated`, as a cell's
// repeat count, or 1. A count of 0 or below makes the row and its cells take no place.
std::expected<std::uint32_t, OdsError> row_repeat(const XmlEvent& start) {
  auto attributes = start.attributes();
  while (auto attribute = attributes.next()) {
    if (!*attribute) return failure(std::move(attribute->error()));
    if (!same_text((*attribute)->key, ods::kRowsRepeated)) continue;
    auto count = parse_repeat((*attribute)->value);
    if (!count) return failure(std::move(count.error()));
    return *count > 0 ? static_cast<std::uint32_t>(*count) : 0;
  }
  return 1;
}

// A table's rows, up to and including its end tag. A row repeated n times (as producers write
// runs of equal rows, and the empty rows down to the last row of the sheet) stands for n rows:
// the rows after it, and its own cells, are where the file puts them. The end of the document
// inside a table fails with Eof("table:table"), as inside a text cell: the table was cut short.
std::expected<TableCells, OdsError> read_table(XmlReader& reader, CellStore& store) {
  TableInProgress table(store);
  for (;;) {
    auto event = reader.next();
    if (!event) return failure(std::move(event.error()));
    if (event->kind == XmlEventKind::Start && same_text(event->name, ods::kTableRow)) {
      auto rows = row_repeat(*event);
      if (!rows) return failure(std::move(rows.error()));
      table.rows = *rows;
      if (auto read = read_row(reader, table); !read) return failure(std::move(read.error()));
      table.row = std::min(table.row + table.rows, kPositionCap);
      table.column = 0;
    } else if (event->kind == XmlEventKind::End && same_text(event->name, ods::kTable)) {
      return table.cells;
    } else if (event->kind == XmlEventKind::Eof) {
      return failure(OdsError::Eof{std::string(ods::kTable)});
    }
  }
}

// A named range or expression: its name and its expression (or cell range address), each the
// empty text when missing; a later attribute replaces an earlier one.
std::expected<std::pair<std::string, std::string>, OdsError> read_named(const XmlReader& reader,
                                                                        const XmlEvent& start) {
  std::pair<std::string, std::string> named;
  auto attributes = start.attributes();
  while (auto attribute = attributes.next()) {
    if (!*attribute) return failure(std::move(attribute->error()));
    const auto& [key, raw] = **attribute;
    std::string* target = key == ods::kName                                          ? &named.first
                          : key == ods::kExpression || key == ods::kCellRangeAddress ? &named.second
                                                                                     : nullptr;
    if (!target) continue;
    auto text = attribute_text(reader, raw);
    if (!text) return failure(std::move(text.error()));
    *target = std::move(*text);
  }
  return named;
}

using NamedExpressions = std::vector<std::pair<std::string, std::string>>;

bool is_named(std::string_view name) {
  return name == ods::kNamedRange || name == ods::kNamedExpression;
}

// The named ranges and expressions, up to and including the end tag of their list, which holds
// nothing else.
std::expected<NamedExpressions, OdsError> read_named_expressions(XmlReader& reader) {
  NamedExpressions names;
  for (;;) {
    auto event = reader.next();
    if (!event) return failure(std::move(event.error()));
    if (event->kind == XmlEventKind::Start && is_named(event->name)) {
      auto named = read_named(reader, *event);
      if (!named) return failure(std::move(named.error()));
      names.push_back(std::move(*named));
    } else if (event->kind == XmlEventKind::End && is_named(event->name)) {
      continue;
    } else if (event->kind == XmlEventKind::End && event->name == ods::kNamedExpressions) {
      return names;
    } else {
      return failure(
          OdsError::Mismatch{std::string(ods::kNamedExpressions), XmlReader::describe(*event)});
    }
  }
}

// What "content.xml" gives the Ods.
struct Content {
  std::vector<std::string> table_names;
  NamedExpressions names;
  Tables tables;
};

// The raw name of a table: its first well-formed `table:name` attribute.
std::optional<std::string_view> table_name(const XmlEvent& start) {
  auto attributes = start.attributes();
  while (auto attribute = attributes.next())
    if (*attribute && (*attribute)->key == ods::kName) return (*attribute)->value;
  return std::nullopt;
}

// A table whose start tag `start` was just read. One without a name is no table: its content is
// left to the document's loop, like any other element's.
Result read_named_table(XmlReader& reader, const XmlEvent& start, Content& content) {
  const auto raw_name = table_name(start);
  if (!raw_name) return {};
  auto name = attribute_text(reader, *raw_name);
  if (!name) return failure(std::move(name.error()));
  auto cells = read_table(reader, content.tables.store());
  if (!cells) return failure(std::move(cells.error()));
  content.table_names.push_back(*name);
  content.tables.insert(std::move(*name), *cells);
  return {};
}

// Every table and the named expressions, to the end of the document; a later list of named
// expressions replaces the earlier one.
std::expected<Content, OdsError> read_content(XmlReader& reader) {
  Content content;
  for (;;) {
    auto event = reader.next();
    if (!event) return failure(std::move(event.error()));
    if (event->kind == XmlEventKind::Eof) return content;
    if (event->kind != XmlEventKind::Start) continue;
    if (event->name == ods::kTable) {
      if (auto read = read_named_table(reader, *event, content); !read)
        return failure(std::move(read.error()));
    } else if (event->name == ods::kNamedExpressions) {
      auto names = read_named_expressions(reader);
      if (!names) return failure(std::move(names.error()));
      content.names = std::move(*names);
    }
  }
}

// The block of table `name`'s values or formulas, built from the runs kept.
template <class T>
std::expected<Range<T>, OdsError> table_range(const Tables& tables, std::string_view name) {
  const TableCells* cells = tables.find(name);
  if (!cells) return failure(OdsError::TableNotFound{std::string(name)});
  const CellStore& store = tables.store();
  auto range = [&] {
    if constexpr (std::is_same_v<T, DataType>)
      return ods::build_range<DataType>(
          store.values, cells->values,
          [&](const ods::StoredValue& value) { return store.value(value); });
    else
      return ods::build_range<std::string>(
          store.formulas, cells->formulas,
          [&](ods::TextIndex formula) { return std::string(store.texts[formula.index]); });
  }();
  if (!range) return failure(OdsError::TooLarge{range.error()});
  return std::move(*range);
}

}  // namespace

Ods::Ods() : tables_(std::make_unique<Tables>()) {}
Ods::Ods(Ods&&) noexcept = default;
Ods& Ods::operator=(Ods&&) noexcept = default;
Ods::~Ods() = default;

std::expected<Ods, OdsError> Ods::open(std::unique_ptr<ByteSource> source) {
  auto archive = ZipArchive::open(std::move(source));
  if (!archive) return failure(std::move(archive.error()));
  Parts parts(*archive);
  if (auto checked = check_mimetype(parts); !checked) return failure(std::move(checked.error()));
  auto part = parts.open_required(ods::kContentPart);
  if (!part) return failure(std::move(part.error()));
  auto content = read_xml_part(*part, read_content, XmlOptions{.trim_text = true});
  if (!content) return failure(std::move(content.error()));

  Ods ods;
  ods.metadata_.sheets = std::move(content->table_names);
  ods.metadata_.names = std::move(content->names);
  *ods.tables_ = std::move(content->tables);
  return ods;
}

std::expected<Range<DataType>, OdsError> Ods::worksheet_range(std::string_view name) const {
  return table_range<DataType>(*tables_, name);
}

std::expected<Range<std::string>, OdsError> Ods::worksheet_formula(std::string_view name) const {
  return table_range<std::string>(*tables_, name);
}

}  // namespace workbook_reader
