// The VBA project of a macro-enabled legacy workbook ([MS-OVBA]): the storage
// "_VBA_PROJECT_CUR" of its Compound File, whose "dir" stream lists the project's references and
// modules, each module's source compressed in a stream of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "workbook_reader/cfb.h"
#include "workbook_reader/io.h"
#include "workbook_reader/xls_encoding.h"

namespace workbook_reader {

namespace cfb {
class Container;
}

class VbaError {
 public:
  struct Cfb {
    CfbError error;
  };
  struct Io {
    IoError error;
  };
  struct ModuleNotFound {
    std::string name;
  };
  struct Unknown {
    std::string typ;
    std::uint16_t val;
  };
  struct LibId {};
  struct InvalidRecordId {
    std::uint16_t expected;
    std::uint16_t found;
  };
  // A module whose source would start at or past the end of its stream.
  struct TextOffsetPastEnd {
    std::string stream;
    std::uint32_t offset;
  };
  using Value =
      std::variant<Cfb, Io, ModuleNotFound, Unknown, LibId, InvalidRecordId, TextOffsetPastEnd>;

  VbaError(IoError error) : value_(Io{std::move(error)}) {}
  VbaError(CfbError error) : value_(Cfb{std::move(error)}) {}
  template <class V>
  requires std::is_constructible_v<Value, V> VbaError(V value) : value_(std::move(value)) {}

  const Value& value() const { return value_; }
  // "Cfb error: ...", "Unknown check id '2A'", "Invalid record id: expecting 19 found 1A", ...
  std::string display() const;
  // The variant's name and its payload: LibId, Unknown { typ: "module typ", val: 35 }, ...
  std::string debug() const;

 private:
  Value value_;
};

// A library the project refers to. A reference starts with its name as description and an
// empty path; its libid fills them in. The path is the libid's text as stored (UTF-8).
struct Reference {
  std::string name;
  std::string description;
  std::string path;
  friend bool operator==(const Reference&, const Reference&) = default;
};

class VbaProject {
 public:
  // Reads the project through `container`, whose streams are read from `source`: the "dir"
  // stream, decompressed, then each module's stream from its text offset, decompressed. Fails
  // with `Cfb` (a missing stream, compressed data that is not well formed, an unknown code
  // page), `Io` (the dir stream ends inside a record), `InvalidRecordId`, `Unknown`, `LibId` or
  // `TextOffsetPastEnd`.
  static std::expected<VbaProject, VbaError> from_cfb(ByteSource& source,
                                                      cfb::Container& container);

  const std::vector<Reference>& references() const { return references_; }
  // Module name to its source, decompressed and not decoded (see `encoding`).
  const std::map<std::string, std::vector<std::byte>>& modules() const { return modules_; }
  // The encoding of the project's code page, which its names and sources are written in.
  const XlsEncoding& encoding() const { return encoding_; }

 private:
  explicit VbaProject(XlsEncoding encoding) : encoding_(encoding) {}

  std::vector<Reference> references_;
  std::map<std::string, std::vector<std::byte>> modules_;
  XlsEncoding encoding_;
};

}  // namespace workbook_reader
