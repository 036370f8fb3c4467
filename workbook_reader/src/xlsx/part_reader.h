// The loop every step of the Xlsx open shares: read a part's events up to its terminating end
// tag, handing each start tag to the step.
#pragma once

#include <expected>
#include <string_view>

#include "workbook_reader/xlsx.h"
#include "workbook_reader/xml.h"

namespace workbook_reader::xlsx_detail {

// Reads events until an end tag whose local name is `terminating`, calling `on_start(event)`
// for every start tag on the way (the event's views die with the handler's first read). Fails
// with Xml on a reader error and with XmlEof(terminating) when the document ends first.
template <class OnStart>
std::expected<void, XlsxError> for_each_start(XmlReader& reader, std::string_view terminating,
                                              OnStart on_start) {
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(XlsxError(std::move(event.error())));
    switch (event->kind) {
      case XmlEventKind::Start:
        if (auto handled = on_start(*event); !handled) return handled;
        break;
      case XmlEventKind::End:
        if (local_name(event->name) == terminating) return {};
        break;
      case XmlEventKind::Eof: return std::unexpected(XlsxError::XmlEof{std::string(terminating)});
      case XmlEventKind::Text:
      case XmlEventKind::CData:
      case XmlEventKind::Comment:
      case XmlEventKind::ProcessingInstruction:
      case XmlEventKind::DocType: break;
    }
  }
}

// The value of an attribute, unescaped and decoded; failures become Xml.
inline std::expected<std::string, XlsxError> attribute_text(const XmlReader& reader,
                                                            std::string_view raw) {
  auto text = reader.unescape(raw);
  if (!text) return std::unexpected(XlsxError(std::move(text.error())));
  return std::move(*text);
}

}  // namespace workbook_reader::xlsx_detail
