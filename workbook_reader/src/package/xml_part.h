// Reading an XML part of a package: the reader over the part, the loop that reads a part's
// events up to its terminating end tag, and attribute values as text. Each takes or returns
// the calling format's error type, which converts a PackageError into its own variants.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "package/parts.h"
#include "package/read_ahead.h"
#include "workbook_reader/package.h"
#include "workbook_reader/xml.h"

namespace workbook_reader::package {

// Whether `part` is inflated on a thread of its own, beside the parsing (see ReadAhead): when it
// declares 8 MiB or more, below which starting a thread costs more than it saves, and
// compresses less than 8 to 1. Text of varied words and numbers, such as real shared strings,
// compresses 3 to 5 times and takes about as long to inflate as to parse; the repetitive markup
// of a table's cells compresses 20 times or more and inflates several times faster than it
// parses, which copying it between the threads would only slow down.
inline bool reads_ahead(const Part& part) {
  constexpr std::uint64_t kSmallest = std::uint64_t{8} << 20;
  constexpr std::uint64_t kMostCompression = 8;
  return part.size() >= kSmallest && part.compressed_size() * kMostCompression >= part.size();
}

// Runs `step(reader)` on an XML reader over `part`, then finishes the part (Part::finish), so a
// part whose data is damaged after the last tag the step needed fails all the same. Returns
// what the step returns; the failure to finish becomes the step's error type.
template <class Step>
auto read_xml_part(Part& part, Step step, XmlOptions options = {})
    -> std::invoke_result_t<Step&, XmlReader&> {
  using Error = typename std::invoke_result_t<Step&, XmlReader&>::error_type;
  auto parse = [&](ChunkStream& input) {
    XmlReader reader(input, options);
    return step(reader);
  };
  auto read = [&] {
    if (!reads_ahead(part)) return parse(part);
    ReadAhead ahead(part);
    return parse(ahead);
  }();
  if (!read) return read;
  if (auto finished = part.finish(); !finished)
    return std::unexpected(Error(std::move(finished.error())));
  return read;
}

// Reads events until an end tag whose local name is `terminating`, calling `on_start(event)`
// for every start tag on the way (the event's views die with the handler's first read) and
// stopping at the first error it returns. A reader error fails with Xml and the end of the
// document with UnexpectedEnd(terminating), in the handler's error type.
template <class OnStart>
auto for_each_start(XmlReader& reader, std::string_view terminating, OnStart on_start)
    -> std::invoke_result_t<OnStart&, const XmlEvent&> {
  using Error = typename std::invoke_result_t<OnStart&, const XmlEvent&>::error_type;
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(Error(PackageError(std::move(event.error()))));
    switch (event->kind) {
      case XmlEventKind::Start:
        if (auto handled = on_start(*event); !handled) return handled;
        break;
      case XmlEventKind::End:
        if (local_name(event->name) == terminating) return {};
        break;
      case XmlEventKind::Eof:
        return std::unexpected(Error(PackageError::UnexpectedEnd{std::string(terminating)}));
      case XmlEventKind::Text:
      case XmlEventKind::CData:
      case XmlEventKind::Comment:
      case XmlEventKind::ProcessingInstruction:
      case XmlEventKind::DocType: break;
    }
  }
}

// The value of an attribute, unescaped and decoded. Fails with Xml.
inline std::expected<std::string, PackageError> attribute_text(const XmlReader& reader,
                                                               std::string_view raw) {
  auto text = reader.unescape(raw);
  if (!text) return std::unexpected(PackageError(std::move(text.error())));
  return std::move(*text);
}

}  // namespace workbook_reader::package
