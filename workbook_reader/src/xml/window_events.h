// The short way to an event: the tokenizer's steps for an event that lies whole in the window,
// inline, for the reader's event loop and for its item reader alike.
#pragma once

#include <cstring>
#include <string_view>

#include "workbook_reader/xml.h"
#include "xml/byte_scan.h"
#include "xml/char_class.h"
#include "xml/tag.h"

namespace workbook_reader {

// The text event of the window's next `length` bytes; Skip when trimming leaves no text.
inline XmlReader::Step XmlReader::take_text(std::size_t length, XmlEvent& event) {
  std::string_view text(window_ + pos_, length);
  pos_ += length;
  if (options_.trim_text) {
    text = xml_detail::trim(text);
    if (text.empty()) return Step::Skip;
  }
  event = XmlEvent{XmlEventKind::Text, {}, text};
  return Step::Event;
}

// The event of the start or end tag at the start of `text` (the window from `pos_`), when the
// tag is whole there; an empty-element tag leaves its end tag pending.
inline bool XmlReader::take_tag(std::string_view text, XmlEvent& event) {
  const auto scanned = xml_detail::scan_tag(text);
  if (!scanned) return false;
  pos_ += scanned->size;
  const xml_detail::Tag& tag = scanned->tag;
  if (tag.is_end) {
    event = XmlEvent{XmlEventKind::End, tag.name, {}};
  } else {
    if (tag.is_empty) pending_end_ = tag.name;
    event = XmlEvent{XmlEventKind::Start, tag.name, tag.attributes};
  }
  return true;
}

// Past the first event, most events lie whole in the window and take the short way, without
// the general steps' dispatch: the end of an empty-element tag, a tag, or text up to a '<'.
// False when the window has to be filled first or the markup there is no tag: the general
// steps then read the event.
inline bool XmlReader::next_in_window(XmlEvent& event) {
  if (pending_end_) {
    event = XmlEvent{XmlEventKind::End, *pending_end_, {}};
    pending_end_.reset();
    return true;
  }
  for (;;) {
    const std::string_view text(window_ + pos_, end_ - pos_);
    if (text.empty()) return false;
    if (text[0] == '<') {
      if (text.size() < 2 || text[1] == '!' || text[1] == '?') return false;
      return take_tag(text, event);
    }
    const std::size_t lt = xml_detail::find_first<false, '<'>(text, 0);
    if (lt == xml_detail::kNotFound) return false;
    if (take_text(lt, event) == Step::Event) return true;
  }
}

}  // namespace workbook_reader
