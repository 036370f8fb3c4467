/*
 * Builds a VbaProject from a compound file: its references, and the decompressed source of its
 * modules. One DirReader passes once through the decompressed "dir" stream, and the project
 * information, references and modules must be read in that order, since each step starts where the
 * one before stopped. The code page found in the first step decodes the names and paths of the
 * later ones. Module sources are fetched from their own streams after the whole dir stream has
 * parsed. The first failure ends the reading and is returned in place of a project.
 */
#include <string_view>

#include "cfb/container.h"
#include "cfb/decompress.h"
#include "vba/dir_format.h"
#include "workbook_reader/byte_cursor.h"
#include "workbook_reader/vba.h"

namespace workbook_reader {
namespace {

template <class T>
using Result = std::expected<T, VbaError>;
using Status = Result<void>;
using Bytes = std::span<const std::byte>;

// The decompressed dir stream, read field by field; running past its end is the I/O error of
// an unexpected end of data.
class DirReader {
 public:
  // Takes a view of the data: from_cfb keeps dir_bytes alive while the reader and the spans it
  // hands out are in use.
  explicit DirReader(Bytes dir) : cursor_(dir) {}

  // The cursor reads first and checked() then looks at its failed state, so the value of a short
  // read is not passed on.
  Result<std::uint16_t> u16() { return checked(cursor_.u16le()); }
  Result<std::uint32_t> u32() { return checked(cursor_.u32le()); }
  Result<Bytes> bytes(std::size_t n) { return checked(cursor_.bytes(n)); }
  Status skip(std::size_t n) {
    cursor_.skip(n);
    if (cursor_.failed()) return std::unexpected(IoError(IoError::UnexpectedEof{}));
    return {};
  }
  // The id of the next record, without reading it.
  std::optional<std::uint16_t> peek_id() const {
    // A second cursor over the remaining bytes does the reading, so this reader's position stays.
    // With fewer than two bytes left there is no id.
    ByteCursor ahead(cursor_.rest());
    const std::uint16_t id = ahead.u16le();
    return ahead.failed() ? std::nullopt : std::optional(id);
  }

  // A size (32 bits), then that many bytes.
  Result<Bytes> sized() {
    // The bytes 03 00 00 00 41 42 43 give the span 41 42 43. A size larger than what is left fails
    // in bytes().
    auto size = u32();
    if (!size) return std::unexpected(size.error());
    return bytes(*size);
  }
  Status expect_id(std::uint16_t id) {
    // The id is consumed even when it is the wrong one; callers give up on the error and do not
    // try another record.
    auto found = u16();
    if (!found) return std::unexpected(found.error());
    if (*found != id) return std::unexpected(VbaError::InvalidRecordId{id, *found});
    return {};
  }
  // A record of id `id`: the id, then a sized field.
  Result<Bytes> record(std::uint16_t id) {
    if (auto checked_id = expect_id(id); !checked_id) return std::unexpected(checked_id.error());
    return sized();
  }

 private:
  template <class T>
  Result<T> checked(T value) {
    if (cursor_.failed()) return std::unexpected(IoError(IoError::UnexpectedEof{}));
    return value;
  }

  ByteCursor cursor_;
};

// Project information: everything before the references. Only the code page is kept. The
// optional PROJECTCOMPATVERSION record after PROJECTSYSKIND, which current versions of the
// spreadsheet program write into every project, is recognised and passed over: read as one of
// the fixed records, it would shift every record after it.
Result<XlsEncoding> read_project_information(DirReader& dir) {
  if (auto s = dir.skip(vba::kFixedRecordSize); !s) return std::unexpected(s.error());
  // At the end of the stream the empty optional equals no id, and the next skip reports the
  // missing data.
  if (dir.peek_id() == vba::kProjectCompatVersion)
    if (auto s = dir.skip(vba::kFixedRecordSize); !s) return std::unexpected(s.error());
  // PROJECTLCID and PROJECTLCIDINVOKE, then PROJECTCODEPAGE's id and size.
  if (auto s = dir.skip(2 * vba::kFixedRecordSize + 6); !s) return std::unexpected(s.error());
  // The skip before covered 26 bytes: two records of 10, then a 2-byte id and a 4-byte size, which
  // leaves the cursor on the value.
  auto codepage = dir.u16();
  if (!codepage) return std::unexpected(codepage.error());
  auto encoding = XlsEncoding::from_codepage(*codepage);
  if (!encoding) return std::unexpected(encoding.error());
  // These five must be present in this order, though their fields may be empty. They are read only
  // to get past them, as their lengths vary.
  for (const std::uint16_t id :
       {vba::kProjectName, vba::kProjectDocString, vba::kProjectDocStringUnicode,
        vba::kProjectHelpFilePath, vba::kProjectHelpFilePath2})
    if (auto r = dir.record(id); !r) return std::unexpected(r.error());
  if (auto s = dir.skip(vba::kHelpContextLibFlagsVersion); !s) return std::unexpected(s.error());
  for (const std::uint16_t id : {vba::kProjectConstants, vba::kProjectConstantsUnicode})
    if (auto r = dir.record(id); !r) return std::unexpected(r.error());
  return *encoding;
}

// Names and paths are in the project's code page, one or more bytes per character as it
// stores them: a multi-byte code page (932, 936, 949, 950) is decoded as such.
std::string decode(Bytes bytes, const XlsEncoding& encoding) {
  return encoding.decode_all(bytes, WidthMode::Unspecified);
}

// A libid "*\G{...}#2.0#0#C:\path#Description": the last part describes the library, the one
// before it is its path unless a path is known. One that is empty or ends with "##" says
// nothing.
Status read_libid(DirReader& dir, const XlsEncoding& encoding, Reference& reference) {
  // Read whole before the tests below, so the reader stands after the libid whichever way this
  // returns.
  auto libid = dir.sized();
  if (!libid) return std::unexpected(libid.error());
  if (libid->empty()) return {};
  const std::string text = decode(*libid, encoding);
  if (text.ends_with("##")) return {};
  const std::size_t last = text.rfind('#');
  if (last == std::string::npos) return std::unexpected(VbaError::LibId{});
  reference.description = text.substr(last + 1);
  const std::string_view head = std::string_view(text).substr(0, last);
  // With a single '#', as in "a#b", no separator is left in the head, and all of it, "a", is the
  // path.
  const std::size_t before = head.rfind('#');
  const std::string_view path = before == std::string_view::npos ? head : head.substr(before + 1);
  // The first non-empty path wins, while the description above is replaced by each libid that has
  // one: a control reference passes two libids through here for the same Reference.
  if (!path.empty() && reference.path.empty()) reference.path = std::string(path);
  return {};
}

// Like the two readers below, starts after the record's id, which read_references has consumed.
// Two libids go into the same reference, with an optional name pair between them.
Status read_reference_control(DirReader& dir, const XlsEncoding& encoding, Reference& current) {
  if (auto s = dir.skip(4); !s) return s;
  if (auto s = read_libid(dir, encoding, current); !s) return s;
  if (auto s = dir.skip(6); !s) return s;
  auto id = dir.u16();
  if (!id) return std::unexpected(id.error());
  // The id is consumed already, hence sized() and not record(). This name is dropped: the
  // reference keeps the one from its own name record.
  if (*id == vba::kReferenceName) {
    if (auto name = dir.sized(); !name) return std::unexpected(name.error());
    if (auto name = dir.record(vba::kReferenceNameUnicode); !name)
      return std::unexpected(name.error());
    if (auto s = dir.expect_id(vba::kReferenceControlReserved); !s) return s;
  } else if (*id != vba::kReferenceControlReserved) {
    return std::unexpected(VbaError::Unknown{"token in reference control", *id});
  }
  if (auto s = dir.skip(4); !s) return s;
  if (auto s = read_libid(dir, encoding, current); !s) return s;
  return dir.skip(26);
}

Status read_reference_project(DirReader& dir, const XlsEncoding& encoding, Reference& current) {
  if (auto s = dir.skip(4); !s) return s;
  auto absolute = dir.sized();
  if (!absolute) return std::unexpected(absolute.error());
  const std::string text = decode(*absolute, encoding);
  // "*\CC:\a.xls" becomes "C:\a.xls". Unlike read_libid, this replaces a path that is already set.
  current.path = text.starts_with("*\\C") ? text.substr(3) : text;
  // The relative path is not kept, but it must be read because its size says where the record's
  // last 6 bytes start.
  if (auto relative = dir.sized(); !relative) return std::unexpected(relative.error());
  return dir.skip(6);
}

Status read_reference_registered(DirReader& dir, const XlsEncoding& encoding, Reference& current) {
  if (auto s = dir.skip(4); !s) return s;
  if (auto s = read_libid(dir, encoding, current); !s) return s;
  return dir.skip(6);
}

// The references, up to the PROJECTMODULES record's id. A reference is complete when the next
// one starts or the references end.
Result<std::vector<Reference>> read_references(DirReader& dir, const XlsEncoding& encoding) {
  std::vector<Reference> references;
  Reference current;
  auto finish = [&] {
    // Records that came without a name are dropped, which also makes the call for the first
    // reference harmless: current is still empty then.
    if (!current.name.empty()) references.push_back(std::move(current));
    // A moved-from Reference has unspecified contents, and an old path would keep read_libid from
    // setting the new one.
    current = {};
  };
  for (;;) {
    auto id = dir.u16();
    if (!id) return std::unexpected(id.error());
    // Starts as success, which is what the name case leaves it at, since that case returns its own
    // failures.
    Status read;
    switch (*id) {
      case vba::kReferenceName: {
        finish();
        auto name = dir.sized();
        if (!name) return std::unexpected(name.error());
        current.name = decode(*name, encoding);
        // Stands as the description unless a libid supplies one.
        current.description = current.name;
        if (auto unicode = dir.record(vba::kReferenceNameUnicode); !unicode)
          return std::unexpected(unicode.error());
        break;
      }
      case vba::kReferenceOriginal: read = read_libid(dir, encoding, current); break;
      case vba::kReferenceControl: read = read_reference_control(dir, encoding, current); break;
      case vba::kReferenceRegistered:
        read = read_reference_registered(dir, encoding, current);
        break;
      case vba::kReferenceProject: read = read_reference_project(dir, encoding, current); break;
      // No further name record follows the last reference, so it is completed here.
      case vba::kProjectModules: finish(); return references;
      default: return std::unexpected(VbaError::Unknown{"check id", *id});
    }
    if (!read) return std::unexpected(read.error());
  }
}

// What the dir stream says of a module: the name it is filed under, the stream that holds it, and
// where in that stream the compressed source starts.
struct Module {
  std::string name;
  std::string stream_name;
  std::uint32_t text_offset = 0;
};

// The records after a module's type: optional read-only and private flags, each with a 4-byte
// reserved field, up to the terminator and its own.
Status read_module_flags(DirReader& dir) {
  for (;;) {
    // Comes before the id because the first round passes the 4 bytes after the module type, and
    // later rounds those after the flag just read.
    if (auto s = dir.skip(4); !s) return s;
    auto id = dir.u16();
    if (!id) return std::unexpected(id.error());
    if (*id == vba::kModuleTerminator) return dir.skip(4);
    if (*id != vba::kModuleReadOnly && *id != vba::kModulePrivate)
      return std::unexpected(VbaError::Unknown{"record id", *id});
  }
}

// Reads one module's records in their fixed order. The cursor must be at its name record, and a
// success leaves it after the terminator, where the next module starts.
Result<Module> read_module(DirReader& dir, const XlsEncoding& encoding) {
  Module module;
  auto name = dir.record(vba::kModuleName);
  if (!name) return std::unexpected(name.error());
  module.name = decode(*name, encoding);
  if (auto r = dir.record(vba::kModuleNameUnicode); !r) return std::unexpected(r.error());
  auto stream_name = dir.record(vba::kModuleStreamName);
  if (!stream_name) return std::unexpected(stream_name.error());
  module.stream_name = decode(*stream_name, encoding);
  for (const std::uint16_t id :
       {vba::kModuleStreamNameUnicode, vba::kModuleDocString, vba::kModuleDocStringUnicode})
    if (auto r = dir.record(id); !r) return std::unexpected(r.error());
  if (auto s = dir.expect_id(vba::kModuleOffset); !s) return std::unexpected(s.error());
  if (auto s = dir.skip(4); !s) return std::unexpected(s.error());
  auto offset = dir.u32();
  if (!offset) return std::unexpected(offset.error());
  module.text_offset = *offset;
  // MODULEHELPCONTEXT and MODULECOOKIE, whose values are not kept.
  if (auto s = dir.expect_id(vba::kModuleHelpContext); !s) return std::unexpected(s.error());
  // A 4-byte size and a 4-byte value; the cookie below has a 2-byte value, hence 6.
  if (auto s = dir.skip(8); !s) return std::unexpected(s.error());
  if (auto s = dir.expect_id(vba::kModuleCookie); !s) return std::unexpected(s.error());
  if (auto s = dir.skip(6); !s) return std::unexpected(s.error());
  auto type = dir.u16();
  if (!type) return std::unexpected(type.error());
  if (*type != vba::kModuleTypeProcedural && *type != vba::kModuleTypeDocument)
    return std::unexpected(VbaError::Unknown{"module typ", *type});
  if (auto flags = read_module_flags(dir); !flags) return std::unexpected(flags.error());
  return module;
}

Result<std::vector<Module>> read_modules(DirReader& dir, const XlsEncoding& encoding) {
  // Passes the size of the record whose id ended the references. The 8 bytes skipped after the
  // count are the project cookie record.
  if (auto s = dir.skip(4); !s) return std::unexpected(s.error());
  auto count = dir.u16();
  if (!count) return std::unexpected(count.error());
  if (auto s = dir.skip(8); !s) return std::unexpected(s.error());
  std::vector<Module> modules;
  // A count higher than the modules present fails in read_module, so no short list is returned as
  // complete.
  for (std::size_t i = 0; i < *count; ++i) {
    auto module = read_module(dir, encoding);
    if (!module) return std::unexpected(module.error());
    modules.push_back(std::move(*module));
  }
  return modules;
}

Result<std::vector<std::byte>> read_module_source(const Module& module, ByteSource& source,
                                                  cfb::Container& container) {
  auto stream = container.get_stream(module.stream_name, source);
  if (!stream) return std::unexpected(stream.error());
  // An offset equal to the size is refused too, as no source would be left: in a stream of 100
  // bytes, 99 is the last one accepted. The check also keeps subspan within its bounds.
  if (module.text_offset >= stream->size())
    return std::unexpected(VbaError::TextOffsetPastEnd{module.stream_name, module.text_offset});
  auto text =
      cfb::decompress_stream(std::span<const std::byte>(*stream).subspan(module.text_offset));
  if (!text) return std::unexpected(text.error());
  return std::move(*text);
}

}  // namespace

std::expected<VbaProject, VbaError> VbaProject::from_cfb(ByteSource& source,
                                                         cfb::Container& container) {
  auto compressed = container.get_stream("dir", source);
  if (!compressed) return std::unexpected(compressed.error());
  auto dir_bytes = cfb::decompress_stream(*compressed);
  if (!dir_bytes) return std::unexpected(dir_bytes.error());
  DirReader dir(*dir_bytes);
  auto encoding = read_project_information(dir);
  if (!encoding) return std::unexpected(encoding.error());
  VbaProject project(*encoding);
  auto references = read_references(dir, project.encoding_);
  if (!references) return std::unexpected(references.error());
  project.references_ = std::move(*references);
  auto modules = read_modules(dir, project.encoding_);
  if (!modules) return std::unexpected(modules.error());
  for (const Module& module : *modules) {
    auto text = read_module_source(module, source, container);
    if (!text) return std::unexpected(text.error());
    // Of two modules with the same name the later one stays. The source is stored as bytes, not
    // yet decoded from the code page.
    project.modules_.insert_or_assign(module.name, std::move(*text));
  }
  return project;
}

}  // namespace workbook_reader
