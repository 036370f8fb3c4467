#include "workbook_reader/xls.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "cfb/container.h"
#include "text/hex.h"
#include "workbook_reader/byte_cursor.h"
#include "workbook_reader/datatype.h"
#include "workbook_reader/virtual_path.h"
#include "workbook_reader/xls_encoding.h"
#include "xls/biff_format.h"
#include "xls/cells.h"
#include "xls/formula.h"
#include "xls/records.h"
#include "xls/sst.h"

namespace workbook_reader {
namespace {

using biff::FragmentCursor;
using biff::Record;
using Status = std::expected<void, XlsError>;

struct DefinedName {
  std::string name;
  std::optional<std::uint16_t> ixti;  // the formula's external-sheet index, if it has one
  std::string text;
};

// What the globals pass gathers. The sheet list (stream position, name) and the shared strings
// are what the sheets pass reads the cells with.
struct Globals {
  Globals(XlsEncoding initial, bool forced) : encoding(initial), codepage_forced(forced) {}

  XlsEncoding encoding;
  bool codepage_forced;
  std::vector<std::pair<std::uint32_t, std::string>> sheets;
  std::vector<std::string> strings;
  std::vector<DefinedName> names;
  std::vector<std::uint32_t> xti;  // first-sheet index of each external-sheet entry
  std::vector<std::string> links;
};

// A string without count: a flag byte (bit 0: two-byte characters), then exactly `cch`
// characters. On failure, the bytes the string needs.
std::expected<std::string, std::size_t> read_string_no_cch(FragmentCursor& cursor, std::size_t cch,
                                                           const XlsEncoding& encoding) {
  if (cch == 0) return std::string();
  const std::uint8_t flags = cursor.u8();
  if (cursor.failed()) return std::unexpected(std::size_t{1});
  const bool two_byte = (flags & biff::kHighByte) != 0;
  const std::size_t size = two_byte ? 2 * cch : cch;
  std::vector<std::byte> scratch;  // used only by a string split by a fragment boundary
  const auto bytes = cursor.bytes(size, scratch);
  if (cursor.failed()) return std::unexpected(1 + size);
  std::string text;
  encoding.decode_to(bytes, cch, text, two_byte ? WidthMode::TwoByte : WidthMode::OneByte);
  return text;
}

XlsError too_short(std::string typ, std::size_t expected, std::size_t found) {
  return XlsError::Len{std::move(typ), expected, found};
}

bool is_one_of(std::uint8_t ptg, std::span<const std::uint8_t> codes) {
  return std::find(codes.begin(), codes.end(), ptg) != codes.end();
}

// "$" column letters "$" row number, from 0-based values; the column's two high bits are the
// relative-reference flags.
std::string absolute_cell(std::uint16_t row, std::uint16_t column) {
  std::string text = "$";
  push_column(column & 0x3FFF, text);
  return text + "$" + std::to_string(std::uint32_t{row} + 1);
}

// A defined name's formula as the text of its first token, with the token's external-sheet
// index when it has one. A token cut short reads as the unreadable reference "#REF!".
std::pair<std::optional<std::uint16_t>, std::string> name_formula_text(
    std::span<const std::byte> rgce) {
  ByteCursor cursor(rgce);
  const std::uint8_t ptg = cursor.u8();
  if (cursor.failed()) return {std::nullopt, "empty rgce"};
  if (is_one_of(ptg, biff::kPtgRef3d)) {
    const std::uint16_t ixti = cursor.u16le(), row = cursor.u16le(), column = cursor.u16le();
    if (cursor.failed()) return {std::nullopt, "#REF!"};
    return {ixti, absolute_cell(row, column)};
  }
  if (is_one_of(ptg, biff::kPtgArea3d)) {
    const std::uint16_t ixti = cursor.u16le(), first_row = cursor.u16le();
    const std::uint16_t last_row = cursor.u16le(), first_column = cursor.u16le();
    const std::uint16_t last_column = cursor.u16le();
    if (cursor.failed()) return {std::nullopt, "#REF!"};
    return {ixti,
            absolute_cell(first_row, first_column) + ":" + absolute_cell(last_row, last_column)};
  }
  if (is_one_of(ptg, biff::kPtgRefErr3d)) {
    const std::uint16_t ixti = cursor.u16le();
    if (cursor.failed()) return {std::nullopt, "#REF!"};
    return {ixti, "#REF!"};
  }
  return {std::nullopt, "Unsupported ptg: " + hex_lower(ptg)};
}

// Each handler reads one record type. A record too short for the fields read fails the open
// with `Len` naming the record, the bytes needed and the bytes present: a cut record is a
// damaged file, and reading on would take other records' bytes for its fields.

Status on_protect(const Record& record) {
  ByteCursor cursor(record.data);
  const std::uint16_t locked = cursor.u16le();
  if (cursor.failed()) return std::unexpected(too_short("protect", 2, record.data.size()));
  if (locked != 0) return std::unexpected(XlsError::Password{});
  return {};
}

// Entries are read across the record's Continue fragments, which split long tables anywhere,
// even inside an entry. A last entry cut short is not taken.
Status on_extern_sheet(const Record& record, Globals& globals) {
  FragmentCursor cursor(record);
  const std::uint16_t count = cursor.u16le();
  if (cursor.failed()) return std::unexpected(too_short("extern sheet", 2, cursor.size()));
  for (std::size_t i = 0; i < count && cursor.remaining() >= 6; ++i) {
    cursor.skip(2);  // supporting-book index
    globals.xti.push_back(cursor.u16le());
    cursor.skip(2);  // last sheet index
  }
  return {};
}

// Read across the record's Continue fragments. The formula's tokens follow the name directly;
// data that some tokens carry comes after them.
Status on_lbl(const Record& record, Globals& globals) {
  FragmentCursor cursor(record);
  const std::size_t size = cursor.size();
  if (size < 14) return std::unexpected(too_short("defined name", 14, size));
  cursor.skip(3);  // flags, keyboard shortcut
  const std::size_t cch = cursor.u8();
  const std::size_t cce = cursor.u16le();
  cursor.skip(8);  // two reserved fields, four text counts
  auto name = read_string_no_cch(cursor, cch, globals.encoding);
  if (!name) return std::unexpected(too_short("defined name", 14 + name.error(), size));
  const std::size_t formula_at = cursor.position();
  std::vector<std::byte> scratch;  // used only by a formula split by a fragment boundary
  const auto rgce = cursor.bytes(cce, scratch);
  if (cursor.failed()) return std::unexpected(too_short("defined name", formula_at + cce, size));
  auto [ixti, text] = name_formula_text(rgce);
  globals.names.push_back({std::move(*name), ixti, std::move(text)});
  return {};
}

Status on_codepage(const Record& record, Globals& globals) {
  ByteCursor cursor(record.data);
  const std::uint16_t codepage = cursor.u16le();
  if (cursor.failed()) return std::unexpected(too_short("codepage", 2, record.data.size()));
  if (globals.codepage_forced) return {};
  auto encoding = XlsEncoding::from_codepage(codepage);
  if (!encoding) return std::unexpected(encoding.error());
  globals.encoding = *encoding;
  return {};
}

// The sheet name is a short string; a record that ends early gives the characters present.
Status on_bound_sheet(const Record& record, Globals& globals) {
  const std::size_t size = record.data.size();
  if (size < 8) return std::unexpected(too_short("short string", 2, size > 6 ? size - 6 : 0));
  ByteCursor cursor(record.data);
  const std::uint32_t position = cursor.u32le();
  cursor.skip(2);  // visibility, sheet type
  const std::size_t cch = cursor.u8();
  const bool two_byte = (cursor.u8() & biff::kHighByte) != 0;  // the size was checked above
  std::string name;
  globals.encoding.decode_to(cursor.rest(), cch, name,
                             two_byte ? WidthMode::TwoByte : WidthMode::OneByte);
  std::erase(name, '\0');
  globals.sheets.emplace_back(position, std::move(name));
  return {};
}

Status on_sst(const Record& record, Globals& globals) {
  auto strings = biff::read_sst(record, globals.encoding);
  if (!strings) return std::unexpected(strings.error());
  globals.strings = std::move(*strings);
  return {};
}

// Only counts from 1 to 255 are paths: 0x0401 marks the workbook's references to itself,
// 0x3A01 add-in functions.
Status on_supbook(const Record& record, Globals& globals) {
  const std::size_t size = record.data.size();
  if (size < 4) return std::unexpected(too_short("supbook", 4, size));
  // Only the record's own data: a path is not read across fragments.
  FragmentCursor cursor(record.data);
  cursor.skip(2);                          // the sheet count
  const std::size_t cch = cursor.u16le();  // the size was checked above
  if (cch == 0 || cch > biff::kMaxVirtualPath) return {};
  auto path = read_string_no_cch(cursor, cch, globals.encoding);
  if (!path) return std::unexpected(too_short("supbook", 4 + path.error(), size));
  // A path of NUL characters alone (Excel's add-in and external-name tables) or of marks
  // without a name names no file.
  std::string decoded = decode_virtual_path(*path, kNativePathStyle);
  if (!decoded.empty()) globals.links.push_back(std::move(decoded));
  return {};
}

Status on_record(const Record& record, Globals& globals) {
  switch (record.type) {
    case biff::kProtect: return on_protect(record);
    // The records after FilePass are encrypted: reading them as plain would yield garbage.
    case biff::kFilePass: return std::unexpected(XlsError::Password{});
    case biff::kExternSheet: return on_extern_sheet(record, globals);
    case biff::kLbl: return on_lbl(record, globals);
    case biff::kCodePage: return on_codepage(record, globals);
    case biff::kBoundSheet8: return on_bound_sheet(record, globals);
    case biff::kSst: return on_sst(record, globals);
    case biff::kSupBook: return on_supbook(record, globals);
    default: return {};  // BOF, TabId and every other record: nothing to take
  }
}

// The workbook globals: every record up to the first EOF or the end of the stream.
Status read_globals(std::span<const std::byte> stream, Globals& globals) {
  biff::RecordIter records(stream);
  for (;;) {
    auto record = records.next();
    if (!record) return std::unexpected(record.error());
    if (record->kind == Record::Kind::End || record->type == biff::kEof) return {};
    if (auto handled = on_record(*record, globals); !handled) return handled;
  }
}

// Each defined name's text, prefixed with its sheet's name through the external-sheet table,
// or with "#REF!" when the index or the sheet does not exist.
std::vector<std::pair<std::string, std::string>> resolve_names(const Globals& globals) {
  std::vector<std::pair<std::string, std::string>> names;
  names.reserve(globals.names.size());
  for (const auto& name : globals.names) {
    std::string text = name.text;
    if (name.ixti) {
      const std::size_t i = *name.ixti;
      if (i < globals.xti.size() && globals.xti[i] < globals.sheets.size())
        text = globals.sheets[globals.xti[i]].second + "!" + text;
      else
        text = "#REF!" + text;
    }
    names.emplace_back(name.name, std::move(text));
  }
  return names;
}

// "Workbook", or "Book" as older writers name it. A damaged "Workbook" stream is reported as
// itself when there is no "Book" to fall back on, rather than as a missing "Book".
std::expected<std::vector<std::byte>, XlsError> read_workbook_stream(cfb::Container& container,
                                                                     ByteSource& source) {
  auto workbook = container.get_stream("Workbook", source);
  if (workbook) return std::move(*workbook);
  if (container.has_entry("Workbook") && !container.has_entry("Book"))
    return std::unexpected(workbook.error());
  auto book = container.get_stream("Book", source);
  if (!book) return std::unexpected(book.error());
  return std::move(*book);
}

// A macro workbook's VBA project, when it has one. A "_VBA_PROJECT_CUR" storage without a "dir"
// stream holds none: software writes such an empty storage when it saves a workbook without
// macros.
std::optional<std::expected<VbaProject, VbaError>> read_vba(cfb::Container& container,
                                                            ByteSource& source) {
  if (!container.has_entry("_VBA_PROJECT_CUR") || !container.has_entry("dir")) return std::nullopt;
  return VbaProject::from_cfb(source, container);
}

template <class T>
std::expected<Range<T>, XlsError> build_range(std::vector<Cell<T>> cells) {
  auto range = Range<T>::from_sparse(std::move(cells));
  if (!range) return std::unexpected(XlsError::TooLarge{range.error()});
  return std::move(*range);
}

std::string xls_debug_len(const XlsError::Len& e) {
  return "Len { typ: \"" + e.typ + "\", expected: " + std::to_string(e.expected) +
         ", found: " + std::to_string(e.found) + " }";
}

}  // namespace

std::string XlsError::display() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return "I/O error: " + e.error.display(); }
    std::string operator()(const Cfb& e) const { return "Cfb error: " + e.error.display(); }
    std::string operator()(const Vba& e) const { return "Vba error: " + e.error.display(); }
    std::string operator()(const StackLen&) const { return "Invalid stack length"; }
    std::string operator()(const Unrecognized& e) const {
      return "Unrecognized " + e.typ + ": 0x" + hex_upper(e.val);
    }
    std::string operator()(const Password&) const { return "Workbook is password protected"; }
    std::string operator()(const Len& e) const {
      return "Invalid " + e.typ + " length, expected " + std::to_string(e.expected) +
             " maximum, found " + std::to_string(e.found);
    }
    std::string operator()(const ContinueRecordTooShort&) const {
      return "Continued record too short while reading extended string";
    }
    std::string operator()(const EoStream& e) const { return "End of stream '" + e.what + "'"; }
    std::string operator()(const InvalidFormula& e) const {
      return "Invalid formula (stack size: " + std::to_string(e.stack_size) + ")";
    }
    std::string operator()(const IfTab& e) const { return "Invalid iftab " + hex_upper(e.value); }
    std::string operator()(const Etpg& e) const { return "Invalid etpg " + hex_upper(e.value); }
    std::string operator()(const NoVba&) const { return "No VBA project"; }
    std::string operator()(const TokenCut& e) const {
      return "Formula token " + hex_upper(e.ptg) + " at byte " + std::to_string(e.at) +
             " runs past the formula";
    }
    std::string operator()(const FormulaTooLong& e) const {
      return "Formula text longer than " + std::to_string(e.limit) + " bytes";
    }
    std::string operator()(const TooLarge& e) const { return e.range.display(); }
  };
  return std::visit(Visitor{}, value_);
}

std::string XlsError::debug() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return "Io(" + e.error.display() + ")"; }
    std::string operator()(const Cfb& e) const { return "Cfb(" + e.error.debug() + ")"; }
    std::string operator()(const Vba& e) const { return "Vba(" + e.error.debug() + ")"; }
    std::string operator()(const StackLen&) const { return "StackLen"; }
    std::string operator()(const Unrecognized& e) const {
      return "Unrecognized { typ: \"" + e.typ + "\", val: " + std::to_string(e.val) + " }";
    }
    std::string operator()(const Password&) const { return "Password"; }
    std::string operator()(const Len& e) const { return xls_debug_len(e); }
    std::string operator()(const ContinueRecordTooShort&) const { return "ContinueRecordTooShort"; }
    std::string operator()(const EoStream& e) const { return "EoStream(\"" + e.what + "\")"; }
    std::string operator()(const InvalidFormula& e) const {
      return "InvalidFormula { stack_size: " + std::to_string(e.stack_size) + " }";
    }
    std::string operator()(const IfTab& e) const {
      return "IfTab(" + std::to_string(e.value) + ")";
    }
    std::string operator()(const Etpg& e) const { return "Etpg(" + std::to_string(e.value) + ")"; }
    std::string operator()(const NoVba&) const { return "NoVba"; }
    std::string operator()(const TokenCut& e) const {
      return "TokenCut { ptg: " + std::to_string(e.ptg) + ", at: " + std::to_string(e.at) + " }";
    }
    std::string operator()(const FormulaTooLong& e) const {
      return "FormulaTooLong { limit: " + std::to_string(e.limit) + " }";
    }
    std::string operator()(const TooLarge& e) const {
      return "TooLarge(" + e.range.display() + ")";
    }
  };
  return std::visit(Visitor{}, value_);
}

std::expected<Xls, XlsError> Xls::open(std::unique_ptr<ByteSource> source) {
  return open(std::move(source), XlsOptions{});
}

std::expected<Xls, XlsError> Xls::open(std::unique_ptr<ByteSource> source, XlsOptions options) {
  auto container = cfb::Container::open(*source);
  if (!container) return std::unexpected(container.error());
  Xls xls;
  xls.vba_ = read_vba(*container, *source);
  auto stream = read_workbook_stream(*container, *source);
  if (!stream) return std::unexpected(stream.error());
  auto encoding = XlsEncoding::from_codepage(options.force_codepage.value_or(1200));
  if (!encoding) return std::unexpected(encoding.error());

  Globals globals(*encoding, options.force_codepage.has_value());
  if (auto read = read_globals(*stream, globals); !read) return std::unexpected(read.error());

  xls.metadata_.names = resolve_names(globals);
  for (const auto& sheet : globals.sheets) xls.metadata_.sheets.push_back(sheet.second);
  xls.stream_ = std::move(*stream);
  xls.strings_ = std::move(globals.strings);
  xls.xti_ = std::move(globals.xti);
  xls.encoding_ = globals.encoding;
  xls.read_sheets(globals.sheets);
  xls.options_ = options;
  xls.link_targets_ = std::move(globals.links);
  return xls;
}

// Each sheet is read on its own: a sheet that cannot be read keeps its error for whoever asks
// for its cells, and the open goes on, since the links do not depend on the cells.
void Xls::read_sheets(std::span<const std::pair<std::uint32_t, std::string>> sheets) {
  biff::SheetContext context{strings_, nullptr, 0};
  std::vector<std::size_t> starts;
  for (const auto& sheet : sheets) starts.push_back(sheet.first);
  std::sort(starts.begin(), starts.end());
  for (const auto& [position, name] : sheets) {
    // The sheet spans at most up to the next sheet's position, or the end of the stream.
    const auto next = std::upper_bound(starts.begin(), starts.end(), position);
    const std::size_t end = std::min(next == starts.end() ? stream_.size() : *next, stream_.size());
    const std::size_t extent = end > position ? end - position : 0;
    auto cells = biff::read_sheet(stream_, position, extent, context, biff::Keep::Nothing);
    std::expected<SheetRecords, XlsError> read = SheetRecords{position, extent};
    if (!cells) read = std::unexpected(std::move(cells.error()));
    const auto same = std::find_if(sheet_ranges_.begin(), sheet_ranges_.end(),
                                   [&](const auto& entry) { return entry.first == name; });
    if (same != sheet_ranges_.end())
      same->second = std::move(read);
    else
      sheet_ranges_.emplace_back(name, std::move(read));
  }
}

const std::expected<Xls::SheetRecords, XlsError>* Xls::find_sheet(std::string_view name) const {
  for (const auto& [sheet, records] : sheet_ranges_)
    if (sheet == name) return &records;
  return nullptr;
}

// A pass over the sheet's records, which the open checked: it cannot fail where that one did
// not, but for a block too large to be held.
std::expected<Range<DataType>, XlsError> Xls::values_of(const SheetRecords& sheet) const {
  biff::SheetContext context{strings_, nullptr, 0};
  auto cells = biff::read_sheet(stream_, sheet.position, sheet.extent, context, biff::Keep::Values);
  if (!cells) return std::unexpected(std::move(cells.error()));
  std::vector<Cell<DataType>> values;
  values.reserve(cells->values.size());
  for (const biff::XlsCell& cell : cells->values)
    values.emplace_back(cell.pos(), cell.value(strings_));
  return build_range(std::move(values));
}

std::optional<std::expected<Range<DataType>, XlsError>> Xls::worksheet_range(
    std::string_view name) const {
  const auto* sheet = find_sheet(name);
  if (sheet == nullptr) return std::nullopt;
  if (!*sheet) return std::expected<Range<DataType>, XlsError>(std::unexpected(sheet->error()));
  return values_of(**sheet);
}

std::optional<std::expected<Range<std::string>, XlsError>> Xls::worksheet_formula(
    std::string_view name) const {
  const auto* sheet = find_sheet(name);
  if (sheet == nullptr) return std::nullopt;
  if (!*sheet) return std::expected<Range<std::string>, XlsError>(std::unexpected(sheet->error()));
  const biff::FormulaContext formulas{metadata_.sheets, xti_, metadata_.names, *encoding_};
  biff::FormulaRenderer renderer(formulas);
  biff::SheetContext context{strings_, &renderer, biff::formula_text_budget(stream_.size())};
  auto cells = biff::read_sheet(stream_, (*sheet)->position, (*sheet)->extent, context,
                                biff::Keep::FormulaTexts);
  if (!cells) return std::expected<Range<std::string>, XlsError>(std::unexpected(cells.error()));
  return build_range(std::move(cells->formulas));
}

std::expected<std::vector<std::pair<std::string, Range<DataType>>>, XlsError> Xls::worksheets()
    const {
  std::vector<std::pair<std::string, Range<DataType>>> ranges;
  for (const auto& [name, sheet] : sheet_ranges_) {
    if (!sheet) return std::unexpected(sheet.error());
    auto range = values_of(*sheet);
    if (!range) return std::unexpected(range.error());
    ranges.emplace_back(name, std::move(*range));
  }
  return ranges;
}

}  // namespace workbook_reader
