// Opening an Office Open XML package: the parts are read in a fixed order, each once, front to
// back, and every part name the open uses is fixed (the package conventions of ECMA-376), so the
// package's root relationships and content types are never needed.
#include "workbook_reader/xlsx.h"

#include <unordered_map>

#include "package/parts.h"
#include "package/xml_part.h"
#include "xlsx/shared_strings.h"
#include "xlsx/styles.h"

namespace workbook_reader {
namespace {

using package::attribute_text;
using package::for_each_start;
using package::Parts;
using package::read_xml_part;

constexpr std::string_view kSharedStringsPart = "xl/sharedStrings.xml";
constexpr std::string_view kStylesPart = "xl/styles.xml";
constexpr std::string_view kWorkbookRelationshipsPart = "xl/_rels/workbook.xml.rels";
constexpr std::string_view kWorkbookPart = "xl/workbook.xml";

// Relationship Id (raw bytes, as the file spells them) -> Target (unescaped).
using RelationshipMap = std::unordered_map<std::string, std::string>;

std::expected<void, XlsxError> read_shared_strings_part(Parts& parts,
                                                        xlsx::SharedStrings& strings) {
  auto part = parts.open(kSharedStringsPart);
  if (!part) return std::unexpected(std::move(part.error()));
  if (!*part) return {};
  return read_xml_part(
      **part, [&](XmlReader& reader) { return xlsx::read_shared_strings(reader, strings); });
}

std::expected<void, XlsxError> read_styles_part(Parts& parts, std::vector<CellFormat>& formats) {
  auto part = parts.open(kStylesPart);
  if (!part) return std::unexpected(std::move(part.error()));
  if (!*part) return {};
  return read_xml_part(**part, [&](XmlReader& reader) -> std::expected<void, XlsxError> {
    auto read = xlsx::read_styles(reader);
    if (!read) return std::unexpected(std::move(read.error()));
    formats = std::move(*read);
    return {};
  });
}

std::expected<void, XlsxError> add_relationship(const XmlReader& reader, const XmlEvent& start,
                                                RelationshipMap& relationships) {
  std::string id, target;
  auto attributes = start.attributes();
  while (auto attribute = attributes.next()) {
    if (!*attribute) return std::unexpected(XlsxError(std::move(attribute->error())));
    if ((*attribute)->key == "Id") {
      id.assign((*attribute)->value);
    } else if ((*attribute)->key == "Target") {
      auto text = attribute_text(reader, (*attribute)->value);
      if (!text) return std::unexpected(std::move(text.error()));
      target = std::move(*text);
    }
  }
  relationships.insert_or_assign(std::move(id), std::move(target));
  return {};
}

std::expected<RelationshipMap, XlsxError> read_workbook_relationships(Parts& parts) {
  auto part = parts.open_required(kWorkbookRelationshipsPart);
  if (!part) return std::unexpected(std::move(part.error()));
  RelationshipMap relationships;
  auto read = read_xml_part(*part, [&](XmlReader& reader) {
    return for_each_start(reader, "Relationships", [&](const XmlEvent& e) {
      if (local_name(e.name) != "Relationship") return std::expected<void, XlsxError>();
      return add_relationship(reader, e, relationships);
    });
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return relationships;
}

// A sheet's part path from its relationship target, which is relative to the "xl/" folder
// unless it is absolute within the package.
std::string sheet_path(std::string_view target) {
  if (target.starts_with("/xl/")) return std::string(target.substr(1));
  if (target.starts_with("xl/")) return std::string(target);
  return "xl/" + std::string(target);
}

// What the workbook part adds to the Xlsx.
struct WorkbookContents {
  std::vector<std::pair<std::string, std::string>> sheet_parts;
  std::vector<std::string> sheet_names;
  std::vector<std::pair<std::string, std::string>> defined_names;
  std::uint64_t external_references = 0;
};

// A `sheet`: its name and the path its relationship id leads to. A sheet whose id has no
// relationship gets the empty path: nothing here reads sheets, so it is no reason to refuse the
// workbook's links.
std::expected<void, XlsxError> read_sheet(const XmlReader& reader, const XmlEvent& start,
                                          const RelationshipMap& relationships,
                                          WorkbookContents& contents) {
  std::string name, path;
  auto attributes = start.attributes();
  while (auto attribute = attributes.next()) {
    if (!*attribute) return std::unexpected(XlsxError(std::move(attribute->error())));
    const auto [key, value] = **attribute;
    if (key == "name") {
      auto text = attribute_text(reader, value);
      if (!text) return std::unexpected(std::move(text.error()));
      name = std::move(*text);
    } else if (key == "r:id" || key == "relationships:id") {
      const auto target = relationships.find(std::string(value));
      path = target == relationships.end() ? std::string() : sheet_path(target->second);
    }
  }
  contents.sheet_names.push_back(name);
  contents.sheet_parts.emplace_back(std::move(name), std::move(path));
  return {};
}

// A `definedName`: its first well-formed `name` attribute and its text content. Without a
// `name` the element is not a defined name and its content is passed over like any other.
std::expected<void, XlsxError> read_defined_name(XmlReader& reader, const XmlEvent& start,
                                                 WorkbookContents& contents) {
  std::optional<std::string_view> raw_name;
  auto attributes = start.attributes();
  while (auto attribute = attributes.next())
    if (*attribute && (*attribute)->key == "name") {
      raw_name = (*attribute)->value;
      break;
    }
  if (!raw_name) return {};
  auto name = attribute_text(reader, *raw_name);
  if (!name) return std::unexpected(std::move(name.error()));
  auto formula = reader.read_text(start.name);
  if (!formula) return std::unexpected(XlsxError(std::move(formula.error())));
  contents.defined_names.emplace_back(std::move(*name), std::move(*formula));
  return {};
}

std::expected<std::optional<WorkbookContents>, XlsxError> read_workbook(
    Parts& parts, const RelationshipMap& relationships) {
  auto part = parts.open(kWorkbookPart);
  if (!part) return std::unexpected(std::move(part.error()));
  if (!*part) return std::nullopt;
  WorkbookContents contents;
  auto read = read_xml_part(**part, [&](XmlReader& reader) {
    return for_each_start(reader, "workbook", [&](const XmlEvent& e) {
      const std::string_view local = local_name(e.name);
      if (local == "sheet") return read_sheet(reader, e, relationships, contents);
      if (local == "definedName") return read_defined_name(reader, e, contents);
      if (local == "externalReference") ++contents.external_references;
      return std::expected<void, XlsxError>();
    });
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return contents;
}

// A relationship of an external-link part: its Target (the empty text without one) is a link,
// whatever its Id, Type or TargetMode.
std::expected<void, XlsxError> add_link_target(const XmlReader& reader, const XmlEvent& start,
                                               std::vector<std::string>& targets) {
  std::string target;
  auto attributes = start.attributes();
  while (auto attribute = attributes.next()) {
    if (!*attribute) return std::unexpected(XlsxError(std::move(attribute->error())));
    if ((*attribute)->key != "Target") continue;
    auto text = attribute_text(reader, (*attribute)->value);
    if (!text) return std::unexpected(std::move(text.error()));
    target = std::move(*text);
  }
  targets.push_back(std::move(target));
  return {};
}

// The relationship part of external link `n`, sought under its conventional name whatever the
// workbook's relationships call the link parts. Every relationship in it counts as a link.
std::expected<void, XlsxError> read_external_link(Parts& parts, std::uint64_t n,
                                                  std::vector<std::string>& targets) {
  const std::string name = "xl/externalLinks/_rels/externalLink" + std::to_string(n) + ".xml.rels";
  auto part = parts.open_required(name);
  if (!part) return std::unexpected(std::move(part.error()));
  return read_xml_part(*part, [&](XmlReader& reader) {
    return for_each_start(reader, "Relationships", [&](const XmlEvent& e) {
      if (local_name(e.name) != "Relationship") return std::expected<void, XlsxError>();
      return add_link_target(reader, e, targets);
    });
  });
}

}  // namespace

Xlsx::Xlsx(ZipArchive archive)
    : archive_(std::move(archive)), shared_strings_(std::make_unique<xlsx::SharedStrings>()) {}
Xlsx::Xlsx(Xlsx&&) noexcept = default;
Xlsx& Xlsx::operator=(Xlsx&&) noexcept = default;
Xlsx::~Xlsx() = default;

std::size_t Xlsx::shared_string_count() const { return shared_strings_->size(); }
std::string_view Xlsx::shared_string(std::size_t index) const { return (*shared_strings_)[index]; }

std::expected<Xlsx, XlsxError> Xlsx::open(std::unique_ptr<ByteSource> source) {
  const std::uint64_t package_size = source->size();
  auto archive = ZipArchive::open(std::move(source));
  if (!archive) return std::unexpected(XlsxError(std::move(archive.error())));
  Xlsx xlsx(std::move(*archive));
  Parts parts(xlsx.archive_, package_size);

  if (auto read = read_shared_strings_part(parts, *xlsx.shared_strings_); !read)
    return std::unexpected(std::move(read.error()));
  if (auto read = read_styles_part(parts, xlsx.cell_formats_); !read)
    return std::unexpected(std::move(read.error()));
  auto relationships = read_workbook_relationships(parts);
  if (!relationships) return std::unexpected(std::move(relationships.error()));
  auto workbook = read_workbook(parts, *relationships);
  if (!workbook) return std::unexpected(std::move(workbook.error()));
  if (*workbook) {
    xlsx.sheet_parts_ = std::move((*workbook)->sheet_parts);
    xlsx.metadata_.sheets = std::move((*workbook)->sheet_names);
    xlsx.metadata_.names = std::move((*workbook)->defined_names);
    xlsx.external_reference_count_ = (*workbook)->external_references;
  }
  for (std::uint64_t n = 1; n <= xlsx.external_reference_count_; ++n)
    if (auto read = read_external_link(parts, n, xlsx.link_targets_); !read)
      return std::unexpected(std::move(read.error()));
  return xlsx;
}

}  // namespace workbook_reader
