// Opening an Office Open XML package: the parts are read in a fixed order, each once, front to
// back. The workbook part is "xl/workbook.xml", or where the package's relationships put it;
// its shared strings and styles lie beside it, and its external links are found through its
// relationships. Content types are never needed.
#include "workbook_reader/xlsx.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "cfb/cfb_format.h"
#include "cfb/container.h"
#include "package/parts.h"
#include "package/xml_part.h"
#include "workbook_reader/byte_cursor.h"
#include "xlsx/shared_strings.h"
#include "xlsx/styles.h"

namespace workbook_reader {
namespace {

using package::attribute_text;
using package::for_each_start;
using package::Parts;
using package::read_xml_part;

constexpr std::string_view kPackageRelationshipsPart = "_rels/.rels";
constexpr std::string_view kUsualWorkbookPart = "xl/workbook.xml";

// One relationship of a relationship part: its Id and Type as the file spells them, its Target
// unescaped, and whether its TargetMode says it lies outside the package.
struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
};

// Relationship Id (raw bytes, as the file spells them) -> Target (unescaped).
using RelationshipMap = std::unordered_map<std::string, std::string>;

// Where the workbook part lies and the names of the parts read beside it.
struct Layout {
  std::string workbook;  // "xl/workbook.xml"
  std::string folder;    // "xl/": the workbook part's folder, the base of its relationships

  std::string sibling(std::string_view name) const { return folder + std::string(name); }
};

// The relationship part of the part `name`: "_rels/<file>.rels" in the part's folder.
std::string relationships_part_of(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t file = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(name.substr(0, file)) + "_rels/" + std::string(name.substr(file)) + ".rels";
}

// The part a relationship target names, from the folder of the part whose relationship it is:
// "/..." from the package root, anything else from that folder, "." and ".." steps resolved.
// Some writers spell package-root targets without their "/" ("xl/worksheets/sheet1.xml" from
// "xl/"): a target that starts with the folder itself is taken from the root.
std::string resolve_part(std::string_view folder, std::string_view target) {
  std::string joined;
  if (target.starts_with('/'))
    joined = target.substr(1);
  else if (!folder.empty() && target.starts_with(folder))
    joined = target;
  else
    joined = std::string(folder) + std::string(target);
  std::vector<std::string_view> names;
  const std::string_view all = joined;
  for (std::size_t start = 0; start <= all.size();) {
    const std::size_t end = std::min(all.find('/', start), all.size());
    const std::string_view name = all.substr(start, end - start);
    start = end + 1;
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
  }
  std::string part;
  for (std::size_t i = 0; i < names.size(); ++i) part += (i > 0 ? "/" : "") + std::string(names[i]);
  return part;
}

std::expected<Relationship, XlsxError> read_relationship(const XmlReader& reader,
                                                         const XmlEvent& start) {
  Relationship relationship;
  auto attributes = start.attributes();
  while (auto attribute = attributes.next()) {
    if (!*attribute) return std::unexpected(XlsxError(std::move(attribute->error())));
    const auto& [key, value] = **attribute;
    if (key == "Id") {
      relationship.id.assign(value);
    } else if (key == "Type") {
      relationship.type.assign(value);
    } else if (key == "TargetMode") {
      relationship.external = value == "External";
    } else if (key == "Target") {
      auto text = attribute_text(reader, value);
      if (!text) return std::unexpected(std::move(text.error()));
      relationship.target = std::move(*text);
    }
  }
  return relationship;
}

// The relationships of the part `name` in document order; nothing when the part is missing.
std::expected<std::optional<std::vector<Relationship>>, XlsxError> read_relationships(
    Parts& parts, std::string_view name) {
  auto part = parts.open(name);
  if (!part) return std::unexpected(std::move(part.error()));
  if (!*part) return std::nullopt;
  std::vector<Relationship> relationships;
  auto read = read_xml_part(**part, [&](XmlReader& reader) {
    return for_each_start(reader, "Relationships", [&](const XmlEvent& e) {
      if (local_name(e.name) != "Relationship") return std::expected<void, XlsxError>();
      auto relationship = read_relationship(reader, e);
      if (!relationship)
        return std::expected<void, XlsxError>(std::unexpected(relationship.error()));
      relationships.push_back(std::move(*relationship));
      return std::expected<void, XlsxError>();
    });
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return relationships;
}

bool has_type(const Relationship& relationship, std::string_view name) {
  return relationship.type.ends_with("/" + std::string(name));
}

// The workbook part is "xl/workbook.xml" in nearly every package. Where there is none, the
// package's own relationships name it (their office-document relationship): Open Packaging
// lets a package keep its parts anywhere. Where they name none that exists, the usual names
// stand, and the open reads what they give.
std::expected<Layout, XlsxError> locate_workbook(Parts& parts) {
  std::string workbook(kUsualWorkbookPart);
  if (!parts.has(workbook)) {
    auto relationships = read_relationships(parts, kPackageRelationshipsPart);
    if (!relationships) return std::unexpected(std::move(relationships.error()));
    for (const Relationship& r : relationships->value_or(std::vector<Relationship>{})) {
      if (r.external || !has_type(r, "officeDocument")) continue;
      if (std::string named = resolve_part("", r.target); parts.has(named)) {
        workbook = std::move(named);
        break;
      }
    }
  }
  const std::size_t slash = workbook.rfind('/');
  std::string folder = slash == std::string::npos ? "" : workbook.substr(0, slash + 1);
  return Layout{std::move(workbook), std::move(folder)};
}

std::expected<void, XlsxError> read_shared_strings_part(Parts& parts, const Layout& layout,
                                                        StringTable& strings) {
  auto part = parts.open(layout.sibling("sharedStrings.xml"));
  if (!part) return std::unexpected(std::move(part.error()));
  if (!*part) return {};
  return read_xml_part(
      **part, [&](XmlReader& reader) { return xlsx::read_shared_strings(reader, strings); });
}

std::expected<void, XlsxError> read_styles_part(Parts& parts, const Layout& layout,
                                                std::vector<CellFormat>& formats) {
  auto part = parts.open(layout.sibling("styles.xml"));
  if (!part) return std::unexpected(std::move(part.error()));
  if (!*part) return {};
  return read_xml_part(**part, [&](XmlReader& reader) -> std::expected<void, XlsxError> {
    auto read = xlsx::read_styles(reader);
    if (!read) return std::unexpected(std::move(read.error()));
    formats = std::move(*read);
    return {};
  });
}

// The workbook's relationships are required, even for a workbook without sheets or links.
std::expected<RelationshipMap, XlsxError> read_workbook_relationships(Parts& parts,
                                                                      const Layout& layout) {
  const std::string name = relationships_part_of(layout.workbook);
  auto relationships = read_relationships(parts, name);
  if (!relationships) return std::unexpected(std::move(relationships.error()));
  if (!*relationships) return std::unexpected(XlsxError::FileNotFound{name});
  RelationshipMap map;
  for (Relationship& r : **relationships)
    map.insert_or_assign(std::move(r.id), std::move(r.target));
  return map;
}

// What the workbook part adds to the Xlsx.
struct WorkbookContents {
  std::vector<std::pair<std::string, std::string>> sheet_parts;
  std::vector<std::string> sheet_names;
  std::vector<std::pair<std::string, std::string>> defined_names;
  std::uint64_t external_references = 0;
  // The relationship id of each external reference that has one, in document order.
  std::vector<std::string> external_link_ids;
};

// The relationship id of a `sheet` or `externalReference`: "r:id", or "relationships:id" as
// some writers prefix it; the later of the two decides.
bool is_relationship_id(std::string_view key) { return key == "r:id" || key == "relationships:id"; }

// A `sheet`: its name and the path its relationship id leads to. A sheet whose id has no
// relationship gets the empty path: nothing here reads sheets, so it is no reason to refuse the
// workbook's links.
std::expected<void, XlsxError> read_sheet(const XmlReader& reader, const XmlEvent& start,
                                          const RelationshipMap& relationships,
                                          const Layout& layout, WorkbookContents& contents) {
  std::string name, path;
  auto attributes = start.attributes();
  while (auto attribute = attributes.next()) {
    if (!*attribute) return std::unexpected(XlsxError(std::move(attribute->error())));
    const auto& [key, value] = **attribute;
    if (key == "name") {
      auto text = attribute_text(reader, value);
      if (!text) return std::unexpected(std::move(text.error()));
      name = std::move(*text);
    } else if (is_relationship_id(key)) {
      const auto target = relationships.find(std::string(value));
      path = target == relationships.end() ? std::string()
                                           : resolve_part(layout.folder, target->second);
    }
  }
  contents.sheet_names.push_back(name);
  contents.sheet_parts.emplace_back(std::move(name), std::move(path));
  return {};
}

// An `externalReference`: counted, and its relationship id kept when it has a well-formed one.
void read_external_reference(const XmlEvent& start, WorkbookContents& contents) {
  ++contents.external_references;
  std::optional<std::string> id;
  auto attributes = start.attributes();
  while (auto attribute = attributes.next())
    if (*attribute && is_relationship_id((*attribute)->key)) id = std::string((*attribute)->value);
  if (id) contents.external_link_ids.push_back(std::move(*id));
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
    Parts& parts, const Layout& layout, const RelationshipMap& relationships) {
  auto part = parts.open(layout.workbook);
  if (!part) return std::unexpected(std::move(part.error()));
  if (!*part) return std::nullopt;
  WorkbookContents contents;
  auto read = read_xml_part(**part, [&](XmlReader& reader) {
    return for_each_start(reader, "workbook", [&](const XmlEvent& e) {
      const std::string_view local = local_name(e.name);
      if (local == "sheet") return read_sheet(reader, e, relationships, layout, contents);
      if (local == "definedName") return read_defined_name(reader, e, contents);
      if (local == "externalReference") read_external_reference(e, contents);
      return std::expected<void, XlsxError>();
    });
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return contents;
}

// Whether a relationship of an external-link part names a linked file: its TargetMode says the
// target lies outside the package. Some libraries leave the mode out of the external-link path
// relationship; that type names a file all the same. Other relationships without the mode
// name parts inside the package, which are no workbooks to follow.
bool names_linked_file(const Relationship& relationship) {
  return relationship.external || has_type(relationship, "externalLinkPath");
}

// The links of one external reference, found through the workbook's relationships: its part,
// then that part's relationships. A reference whose id, part or relationship part is missing
// adds nothing: Excel writes DDE and OLE links as link parts without relationships, and other
// writers number the parts from 0 or with gaps, so no part name can be assumed.
std::expected<void, XlsxError> read_external_link(Parts& parts, const Layout& layout,
                                                  const RelationshipMap& relationships,
                                                  const std::string& id,
                                                  std::vector<std::string>& targets) {
  const auto link = relationships.find(id);
  if (link == relationships.end()) return {};
  const std::string part = resolve_part(layout.folder, link->second);
  auto link_relationships = read_relationships(parts, relationships_part_of(part));
  if (!link_relationships) return std::unexpected(std::move(link_relationships.error()));
  if (!*link_relationships) return {};
  for (Relationship& r : **link_relationships)
    if (names_linked_file(r)) targets.push_back(std::move(r.target));
  return {};
}

// An Office Open XML workbook saved with a password is no ZIP package but a compound file
// holding the encrypted package ([MS-OFFCRYPTO]): told apart from a damaged archive, as the
// legacy reader tells its encrypted workbooks apart.
bool is_encrypted_package(ByteSource& source) {
  std::array<std::byte, 8> signature{};
  if (!source.read_exact_at(0, signature)) return false;
  if (ByteCursor(signature).u64le() != cfb::kHeaderSignature) return false;
  auto container = cfb::Container::open(source);
  return container && container->has_entry("EncryptedPackage");
}

}  // namespace

Xlsx::Xlsx(ZipArchive archive)
    : archive_(std::move(archive)), shared_strings_(std::make_unique<StringTable>()) {}
Xlsx::Xlsx(Xlsx&&) noexcept = default;
Xlsx& Xlsx::operator=(Xlsx&&) noexcept = default;
Xlsx::~Xlsx() = default;

std::size_t Xlsx::shared_string_count() const { return shared_strings_->size(); }
std::string_view Xlsx::shared_string(std::size_t index) const { return (*shared_strings_)[index]; }

std::expected<Xlsx, XlsxError> Xlsx::open(std::unique_ptr<ByteSource> source) {
  if (is_encrypted_package(*source)) return std::unexpected(XlsxError::Password{});
  auto archive = ZipArchive::open(std::move(source));
  if (!archive) return std::unexpected(XlsxError(std::move(archive.error())));
  Xlsx xlsx(std::move(*archive));
  Parts parts(xlsx.archive_);

  auto layout = locate_workbook(parts);
  if (!layout) return std::unexpected(std::move(layout.error()));
  if (auto read = read_shared_strings_part(parts, *layout, *xlsx.shared_strings_); !read)
    return std::unexpected(std::move(read.error()));
  if (auto read = read_styles_part(parts, *layout, xlsx.cell_formats_); !read)
    return std::unexpected(std::move(read.error()));
  auto relationships = read_workbook_relationships(parts, *layout);
  if (!relationships) return std::unexpected(std::move(relationships.error()));
  auto workbook = read_workbook(parts, *layout, *relationships);
  if (!workbook) return std::unexpected(std::move(workbook.error()));
  if (!*workbook) return xlsx;
  xlsx.sheet_parts_ = std::move((*workbook)->sheet_parts);
  xlsx.metadata_.sheets = std::move((*workbook)->sheet_names);
  xlsx.metadata_.names = std::move((*workbook)->defined_names);
  xlsx.external_reference_count_ = (*workbook)->external_references;
  for (const std::string& id : (*workbook)->external_link_ids)
    if (auto read = read_external_link(parts, *layout, *relationships, id, xlsx.link_targets_);
        !read)
      return std::unexpected(std::move(read.error()));
  return xlsx;
}

}  // namespace workbook_reader
