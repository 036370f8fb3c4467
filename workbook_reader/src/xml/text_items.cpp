// Rich-text items, read by the reader itself: each event of an item is taken the short way
// while it lies whole in the window and by the general steps when it does not, and one set of
// rules (xml/text_item_rules.h) makes the item's text from them whichever way they came. The
// usual form of item is taken straight from the window's bytes.
#include <cstring>

#include "workbook_reader/xml.h"
#include "xml/byte_scan.h"
#include "xml/char_class.h"
#include "xml/tag.h"
#include "xml/text_item_rules.h"
#include "xml/window_events.h"

namespace workbook_reader {
namespace {

using xml_detail::is_space;
using xml_detail::same_name;
using xml_detail::TextItemRules;
using RuleStep = TextItemRules::Step;

// A name to compare events with while the window may move: the name asked for when the event's
// name is that (the usual case), else the name copied into `kept`.
std::string_view lasting(std::string_view name, std::string_view asked_for, std::string& kept) {
  if (same_name(name, asked_for)) return asked_for;
  return kept.assign(name);
}

// Whether a start tag named as the text element is one by its name alone, as the usual form of
// item needs: the rules test a start tag for a run and a left-out run first.
bool usual_form_allowed(const XmlTextItemNames& names) {
  return !same_name(names.text, names.run) && !same_name(names.text, names.left_out) &&
         !same_name(names.text, names.item);
}

bool is_whitespace(std::string_view text) {
  for (const char c : text)
    if (!is_space(c)) return false;
  return true;
}

}  // namespace

// The reader's strings it uses: `usual_open_` and `usual_close_`, the bytes of the usual form of
// item around its text ("<si><t" and "</t></si>"); `item_text_`, an item's decoded text; and
// `item_name_` and `text_name_`, names that must outlast the window's moves (see lasting).
struct XmlReader::TextItems {
  // The usual form of item (see TextItemRules), taken straight from the window for as long as
  // the items there have it and lie whole in it: "<si><t>", text, "</t></si>" (the text
  // element's start tag may have attributes), whitespace before each passed over. These are
  // the tokenizer's own tags, read as it reads them. True when it stops just after the bare
  // start tag ("<si>") of an item of another form, or not whole in the window, which the rules
  // then read. Fails when an item's text does not decode.
  static std::expected<bool, XmlError> take_usual_items(XmlReader& r, const XmlTextItemNames& names,
                                                        XmlTextSink& sink) {
    const std::size_t start_tag = names.item.size() + 2;  // "<si>"
    for (;;) {
      const std::string_view bytes(r.window_.data() + r.pos_, r.end_ - r.pos_);
      std::size_t at = 0;
      while (at < bytes.size() && is_space(bytes[at])) ++at;
      const auto other_form = [&] {
        r.pos_ += at + start_tag;
        return true;
      };
      if (!bytes.substr(at).starts_with(r.usual_open_))
        return bytes.substr(at).starts_with(std::string_view(r.usual_open_).substr(0, start_tag)) &&
               other_form();
      std::size_t from = at + r.usual_open_.size();  // just after the text element's name
      if (from == bytes.size()) return other_form();
      if (bytes[from] == '>') {
        ++from;
      } else {
        if (!is_space(bytes[from])) return other_form();  // a longer name, an empty element
        const std::size_t tag = from - names.text.size() - 1;
        const std::size_t close = xml_detail::find_tag_end(bytes.substr(tag), from - tag);
        if (close == xml_detail::kNotFound || bytes[tag + close - 1] == '/') return other_form();
        from = tag + close + 1;
      }
      std::size_t to = xml_detail::find_first<true, '<', '&'>(bytes, from);
      const bool literal = to != xml_detail::kNotFound && bytes[to] == '<';
      if (!literal && to != xml_detail::kNotFound) to = bytes.find('<', to);
      if (to == std::string_view::npos || to == xml_detail::kNotFound ||
          !bytes.substr(to).starts_with(r.usual_close_))
        return other_form();
      std::string_view raw = bytes.substr(from, to - from);
      if (r.options_.trim_text) raw = xml_detail::trim(raw);
      if (literal) {
        sink.add(raw);
      } else {
        r.item_text_.clear();
        if (auto unescaped = r.unescape_into(raw, r.item_text_); !unescaped)
          return std::unexpected(std::move(unescaped.error()));
        sink.add(r.item_text_);
      }
      r.pos_ += to + r.usual_close_.size();
    }
  }

  // The text event at the window's start when the window holds it whole, and whether its bytes
  // are their own text (`literal`): ASCII without '&' needs no decoding or resolving in any
  // encoding the reader reads, and one search finds both that and the text's end. False when
  // the window ends first, or when trimming leaves no text (then consumed, without an event).
  static bool text_in_window(XmlReader& r, XmlEvent& event, bool& literal) {
    const std::string_view bytes(r.window_.data() + r.pos_, r.end_ - r.pos_);
    std::size_t stop = xml_detail::find_first<true, '<', '&'>(bytes, 0);
    literal = stop != xml_detail::kNotFound && bytes[stop] == '<';
    if (!literal && stop != xml_detail::kNotFound) stop = bytes.find('<', stop);
    if (stop == std::string_view::npos || stop == xml_detail::kNotFound) return false;
    return r.take_text(stop, event) == XmlReader::Step::Event;
  }

  // The rules' next step other than More, from the item's events while they lie whole in the
  // window, taken straight from the tokenizer: its tags as next_in_window takes them, and text
  // only where the rules take it (`body`, see text_in_window); other text, which the rules pass
  // over, is passed over unread. False when the window runs out or holds other markup: the
  // general steps read on.
  static bool step_in_window(XmlReader& r, TextItemRules& rules, RuleStep& step,
                             std::string_view& body, bool& literal) {
    if (r.pending_end_) return false;
    for (;;) {
      const std::string_view bytes(r.window_.data() + r.pos_, r.end_ - r.pos_);
      if (bytes.empty()) return false;
      if (bytes[0] == '<') {
        if (bytes.size() < 2 || bytes[1] == '!' || bytes[1] == '?') return false;
        const auto scanned = xml_detail::scan_tag(bytes);
        if (!scanned) return false;
        r.pos_ += scanned->size;
        const xml_detail::Tag& tag = scanned->tag;
        if (tag.is_end) {
          step = rules.end(tag.name);
        } else {
          step = rules.start(tag.name);
          if (tag.is_empty) {
            if (step == RuleStep::More)
              step = rules.end(tag.name);
            else
              r.pending_end_ = tag.name;  // owed, as `next` owes it
          }
        }
      } else if (rules.expects_text()) {
        XmlEvent event;
        const std::size_t before = r.pos_;
        if (!text_in_window(r, event, literal)) {
          if (r.pos_ == before) return false;  // the text goes on past the window
          continue;                            // trimmed away
        }
        body = event.body;
        step = rules.text();
      } else {
        const auto* lt = static_cast<const char*>(std::memchr(bytes.data(), '<', bytes.size()));
        if (lt == nullptr) return false;
        r.pos_ += static_cast<std::size_t>(lt - bytes.data());
        continue;
      }
      if (step != RuleStep::More) return true;
    }
  }

  // Any item, by the rules, from the events after its start tag; its text goes into `out`.
  static std::expected<XmlTextItemEnd, XmlError> read(XmlReader& r, const XmlTextItemNames& names,
                                                      std::string_view item_name, std::string& out,
                                                      std::string_view& text) {
    const std::size_t kept = out.size();
    TextItemRules rules(names, item_name, r.text_name_);
    for (;;) {
      RuleStep step = RuleStep::More;
      std::string_view body;
      bool literal = false;
      if (!step_in_window(r, rules, step, body, literal)) {
        XmlEvent event;
        if (!r.next_in_window(event)) {
          std::expected<XmlEvent, XmlError> read;
          r.next_by_steps(read);
          if (!read) return std::unexpected(std::move(read.error()));
          event = *read;
        }
        step = rules.step(event);
        body = event.body;
      }
      switch (step) {
        case RuleStep::More: break;
        case RuleStep::TakeText:
          if (literal)
            out.append(body);
          else if (auto unescaped = r.unescape_into(body, out); !unescaped)
            return std::unexpected(std::move(unescaped.error()));
          break;
        case RuleStep::Text: text = std::string_view(out).substr(kept); return XmlTextItemEnd::Text;
        case RuleStep::NoText: return XmlTextItemEnd::NoText;
        case RuleStep::Eof: return XmlTextItemEnd::Eof;
        case RuleStep::TextExpected: return std::unexpected(XmlError::TextExpected{});
        case RuleStep::EofInside:
          return std::unexpected(XmlError::UnexpectedEof{XmlError::Markup::Tag});
      }
    }
  }
};

std::expected<XmlTextItemsStop, XmlError> XmlReader::read_text_items(const XmlTextItemNames& names,
                                                                     XmlTextSink& sink) {
  std::expected<XmlTextItemsStop, XmlError> result;  // returned in place
  XmlEvent& event = result->event;
  const bool usual_form = usual_form_allowed(names);
  if (usual_form) {
    usual_open_.assign("<").append(names.item).append("><").append(names.text);
    usual_close_.assign("</").append(names.text).append("></").append(names.item).append(">");
  }
  for (;;) {
    bool at_item = false;  // just after an item's start tag
    if (usual_form && !first_event_ && !pending_end_) {
      auto taken = TextItems::take_usual_items(*this, names, sink);
      if (!taken) return std::unexpected(std::move(taken.error()));
      at_item = *taken;
    }
    std::string_view item_name = names.item;
    if (!at_item) {
      if (first_event_ || !next_in_window(event)) {
        std::expected<XmlEvent, XmlError> read;
        next_by_steps(read);
        if (!read) return std::unexpected(std::move(read.error()));
        event = *read;
      }
      if (event.kind == XmlEventKind::Text && is_whitespace(event.body)) continue;
      if (event.kind != XmlEventKind::Start || !same_name(local_name(event.name), names.item))
        return result;
      item_name = lasting(event.name, names.item, item_name_);
    }
    item_text_.clear();
    std::string_view text;
    auto end = TextItems::read(*this, names, item_name, item_text_, text);
    if (!end) return std::unexpected(std::move(end.error()));
    if (*end == XmlTextItemEnd::Eof) {
      *result = XmlTextItemsStop{true, XmlEvent{}};
      return result;
    }
    if (*end == XmlTextItemEnd::Text) sink.add(text);
  }
}

std::expected<XmlTextItemEnd, XmlError> XmlReader::read_text_item(std::string_view item_name,
                                                                  const XmlTextItemNames& names,
                                                                  std::string& out) {
  std::string_view text;
  return TextItems::read(*this, names, lasting(item_name, names.item, item_name_), out, text);
}

}  // namespace workbook_reader
