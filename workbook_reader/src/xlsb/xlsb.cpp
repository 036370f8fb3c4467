// Opening a binary workbook package: the shared strings, the workbook's relationships and the
// workbook part are read in this order, each once, front to back, and each only as far as the
// open needs it. The external-link parts are never read: a binary workbook is a leaf.
#include "workbook_reader/xlsb.h"

#include <algorithm>
#include <unordered_map>

#include "memory/string_table.h"
#include "package/parts.h"
#include "package/xml_part.h"
#include "workbook_reader/byte_cursor.h"
#include "xlsb/formula.h"
#include "xlsb/records.h"
#include "xlsb/xlsb_format.h"

namespace workbook_reader {
namespace {

using package::Parts;
using xlsb::bytes_after;
using xlsb::RecordIter;
using xlsb::SkipBlock;

constexpr std::string_view kSharedStringsPart = "xl/sharedStrings.bin";
constexpr std::string_view kRelationshipsPart = "xl/_rels/workbook.bin.rels";
constexpr std::string_view kWorkbookPart = "xl/workbook.bin";

// Each record stream starts with a buffer this large, grown by the longest body copied into it.
constexpr std::size_t kFirstBufferSize = 1024;

// What lies before the sheet list in the workbook part.
constexpr SkipBlock kBeforeSheets[] = {
    {xlsb::kBrtBeginBook, std::nullopt},
    {xlsb::kBrtFileVersion, std::nullopt},
    {xlsb::kBrtWbProp, std::nullopt},
    {xlsb::kBrtBeginFileVersionExt, xlsb::kBrtFileRecover},
    {xlsb::kBrtACBegin, xlsb::kBrtACEnd},
    {xlsb::kBrtBeginAbsPath, xlsb::kBrtEndAbsPath},
    {xlsb::kBrtBeginBookViews, xlsb::kBrtEndBookViews},
};
// Future records between string items.
constexpr SkipBlock kBetweenStrings[] = {{xlsb::kBrtFRTBegin, xlsb::kBrtFRTEnd}};

// Relationship Id (raw bytes, as the file spells them) -> Target (unescaped).
using RelationshipMap = std::unordered_map<std::string, std::string>;

// A record whose fixed fields or counted entries run past its body: read as the part ending
// inside the record.
XlsbError record_too_short() { return XlsbError(IoError(IoError::UnexpectedEof{})); }

std::span<const std::uint8_t> as_tokens(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The shared-string part, read up to its counted items. A part that cannot be opened is
// skipped, whatever the reason: the strings play no part in what the open gives.
std::expected<void, XlsbError> read_shared_strings(Parts& parts, StringTable& strings) {
  auto part = parts.open(kSharedStringsPart);
  if (!part || !*part) return {};
  RecordIter records(**part);
  std::vector<std::byte> buffer(kFirstBufferSize);
  auto begin = records.next_skip_blocks(xlsb::kBrtBeginSst, {}, buffer);
  if (!begin) return std::unexpected(std::move(begin.error()));
  ByteCursor fields(*begin);
  fields.skip(xlsb::kSstUniqueCount);
  const std::uint32_t count = fields.u32le();
  if (fields.failed()) return std::unexpected(record_too_short());
  // The count drives no allocation: the table grows by the items that are there.
  std::string text;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto item = records.next_skip_blocks(xlsb::kBrtSSTItem, kBetweenStrings, buffer);
    if (!item) return std::unexpected(std::move(item.error()));
    text.clear();
    if (auto read = xlsb::wide_str_into(bytes_after(*item, xlsb::kSstItemText), text); !read)
      return std::unexpected(std::move(read.error()));
    strings.push(text);
  }
  if (auto finished = (*part)->finish(); !finished)
    return std::unexpected(XlsbError(std::move(finished.error())));
  return {};
}

// One `Relationship` (the whole tag name, no prefix): its Id as the file spells it and its
// Target unescaped; one without either is ignored.
std::expected<void, XlsbError> read_relationship(const XmlReader& reader, const XmlEvent& start,
                                                 RelationshipMap& map) {
  std::optional<std::string> id, target;
  auto attributes = start.attributes();
  while (auto attribute = attributes.next()) {
    if (!*attribute) return std::unexpected(XlsbError(std::move(attribute->error())));
    const auto& [key, value] = **attribute;
    if (key == "Id") {
      id.emplace(value);
    } else if (key == "Target") {
      auto text = package::attribute_text(reader, value);
      if (!text) return std::unexpected(XlsbError(std::move(text.error())));
      target = std::move(*text);
    }
  }
  if (id && target) map.insert_or_assign(std::move(*id), std::move(*target));
  return {};
}

// The workbook's relationships, read to the end of the document; none when the part is missing.
std::expected<RelationshipMap, XlsbError> read_relationships(Parts& parts) {
  RelationshipMap map;
  auto part = parts.open(kRelationshipsPart);
  if (!part) return std::unexpected(XlsbError(std::move(part.error())));
  if (!*part) return map;
  auto read = package::read_xml_part(**part, [&](XmlReader& reader) {
    for (;;) {
      auto event = reader.next();
      if (!event) return std::expected<void, XlsbError>(std::unexpected(event.error()));
      if (event->kind == XmlEventKind::Eof) return std::expected<void, XlsbError>();
      if (event->kind != XmlEventKind::Start || event->name != "Relationship") continue;
      if (auto relationship = read_relationship(reader, *event, map); !relationship)
        return relationship;
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return map;
}

// What the workbook part adds to the Xlsb.
struct Workbook {
  const RelationshipMap& relationships;
  std::vector<std::pair<std::string, std::string>>& sheet_parts;
  std::vector<std::string>& extern_sheet_names;
  Metadata& metadata;
  std::string scratch;  // a sheet's relationship id
};

// BrtBundleSh: the relationship id at offset 8, then the name. A sheet without id is no sheet
// of the workbook (the record is passed over); a sheet whose id the relationships do not have
// keeps its name, with the empty path, as an Xlsx sheet does: no part of a sheet is ever read.
// A record too short for its id fails with WideStr, as the id is a (nullable) wide string.
std::expected<void, XlsbError> read_sheet(std::span<const std::byte> body, Workbook& book) {
  ByteCursor fields(body);
  fields.skip(xlsb::kBundleShRelId);
  if (fields.u32le() == xlsb::kNoRelId && !fields.failed()) return {};
  book.scratch.clear();
  auto id = xlsb::wide_str_into(bytes_after(body, xlsb::kBundleShRelId), book.scratch);
  if (!id) return std::unexpected(std::move(id.error()));
  auto name = xlsb::wide_str(bytes_after(body, xlsb::kBundleShRelId + *id));
  if (!name) return std::unexpected(std::move(name.error()));
  const auto target = book.relationships.find(book.scratch);
  std::string path = target == book.relationships.end() ? std::string() : "xl/" + target->second;
  book.metadata.sheets.push_back(name->text);
  book.sheet_parts.emplace_back(std::move(name->text), std::move(path));
  return {};
}

// The sheet list, up to BrtEndBundleShs; any other record inside it is a Mismatch.
std::expected<void, XlsbError> read_sheets(RecordIter& records, std::vector<std::byte>& buffer,
                                           Workbook& book) {
  for (;;) {
    auto record = records.next(buffer);
    if (!record) return std::unexpected(std::move(record.error()));
    if (record->kind == xlsb::Record::Kind::End) return std::unexpected(record_too_short());
    if (record->type == xlsb::kBrtEndBundleShs) return {};
    if (record->type != xlsb::kBrtBundleSh)
      return std::unexpected(XlsbError::Mismatch{"end of sheet", record->type});
    if (auto read = read_sheet(record->body, book); !read) return read;
  }
}

// BrtExternSheet: the sheet each entry's first sheet index names, replacing the earlier table.
// Entries that run past the body fail as a record too short.
std::expected<void, XlsbError> read_extern_sheet(std::span<const std::byte> body, Workbook& book) {
  ByteCursor fields(body);
  const std::uint32_t count = fields.u32le();
  if (fields.failed() || fields.remaining() / xlsb::kExternSheetEntry < count)
    return std::unexpected(record_too_short());
  std::vector<std::string> names;
  names.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    fields.skip(4);  // the supporting link
    const std::int32_t first = fields.i32le();
    fields.skip(4);  // the last sheet
    if (first == xlsb::kThisWorkbook)
      names.emplace_back("#ThisWorkbook");
    else if (first == xlsb::kInvalidWorkSheet)
      names.emplace_back("#InvalidWorkSheet");
    else if (first >= 0 && static_cast<std::size_t>(first) < book.sheet_parts.size())
      names.push_back(book.sheet_parts[static_cast<std::size_t>(first)].first);
    else
      names.emplace_back("#Unknown");
  }
  book.extern_sheet_names = std::move(names);
  return {};
}

// BrtName: the name at offset 9, then its formula's length and tokens, rendered with the
// external sheets and the names read so far. Tokens running past the body fail as a record too
// short.
std::expected<void, XlsbError> read_name(std::span<const std::byte> body,
                                         std::vector<std::pair<std::string, std::string>>& names,
                                         const Workbook& book) {
  auto name = xlsb::wide_str(bytes_after(body, xlsb::kNameText));
  if (!name) return std::unexpected(std::move(name.error()));
  ByteCursor formula(bytes_after(body, xlsb::kNameText + name->size));
  const std::uint32_t length = formula.u32le();
  const auto tokens = formula.bytes(length);
  if (formula.failed()) return std::unexpected(record_too_short());
  auto text = xlsb::parse_formula(as_tokens(tokens), book.extern_sheet_names, names);
  if (!text) return std::unexpected(std::move(text.error()));
  names.emplace_back(std::move(name->text), std::move(*text));
  return {};
}

bool ends_names(std::uint16_t type) { return std::ranges::count(xlsb::kEndOfNames, type) > 0; }

// The defined names and external sheet tables after the sheet list, up to the first record that
// ends them. Records of other types are passed over.
std::expected<void, XlsbError> read_names(RecordIter& records, std::vector<std::byte>& buffer,
                                          Workbook& book) {
  std::vector<std::pair<std::string, std::string>> names;
  for (;;) {
    auto record = records.next(buffer);
    if (!record) return std::unexpected(std::move(record.error()));
    if (record->kind == xlsb::Record::Kind::End) return std::unexpected(record_too_short());
    std::expected<void, XlsbError> read;
    if (record->type == xlsb::kBrtName)
      read = read_name(record->body, names, book);
    else if (record->type == xlsb::kBrtExternSheet)
      read = read_extern_sheet(record->body, book);
    else if (ends_names(record->type))
      break;
    if (!read) return read;
  }
  book.metadata.names = std::move(names);
  return {};
}

std::expected<void, XlsbError> read_workbook(Parts& parts, Workbook& book) {
  auto part = xlsb::open_part(parts, kWorkbookPart);
  if (!part) return std::unexpected(std::move(part.error()));
  RecordIter records(*part);
  std::vector<std::byte> buffer(kFirstBufferSize);
  if (auto start = records.next_skip_blocks(xlsb::kBrtBeginBundleShs, kBeforeSheets, buffer);
      !start)
    return std::unexpected(std::move(start.error()));
  if (auto read = read_sheets(records, buffer, book); !read) return read;
  if (auto read = read_names(records, buffer, book); !read) return read;
  if (auto finished = part->finish(); !finished)
    return std::unexpected(XlsbError(std::move(finished.error())));
  return {};
}

}  // namespace

Xlsb::Xlsb(ZipArchive archive)
    : archive_(std::move(archive)), shared_strings_(std::make_unique<StringTable>()) {}
Xlsb::Xlsb(Xlsb&&) noexcept = default;
Xlsb& Xlsb::operator=(Xlsb&&) noexcept = default;
Xlsb::~Xlsb() = default;

std::size_t Xlsb::shared_string_count() const { return shared_strings_->size(); }
std::string_view Xlsb::shared_string(std::size_t index) const { return (*shared_strings_)[index]; }

std::expected<Xlsb, XlsbError> Xlsb::open(std::unique_ptr<ByteSource> source) {
  auto archive = ZipArchive::open(std::move(source));
  if (!archive) return std::unexpected(XlsbError(std::move(archive.error())));
  Xlsb xlsb(std::move(*archive));
  Parts parts(xlsb.archive_);

  if (auto read = read_shared_strings(parts, *xlsb.shared_strings_); !read)
    return std::unexpected(std::move(read.error()));
  auto relationships = read_relationships(parts);
  if (!relationships) return std::unexpected(std::move(relationships.error()));
  Workbook book{*relationships, xlsb.sheet_parts_, xlsb.extern_sheet_names_, xlsb.metadata_, {}};
  if (auto read = read_workbook(parts, book); !read)
    return std::unexpected(std::move(read.error()));
  return xlsb;
}

}  // namespace workbook_reader
