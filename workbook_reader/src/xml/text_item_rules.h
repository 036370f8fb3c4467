// The rules that make the text of a rich-text item (XmlTextItemNames) from the events that follow
// its start tag, one event at a time, so that the reader can feed them events taken the short
// way in the window or by its general steps, and switch between the two anywhere in an item.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/same_text.h"
#include "workbook_reader/xml.h"

namespace workbook_reader::xml_detail {

// The rules of XmlTextItemNames, with a text element read as `read_text` reads it: its content
// must start with text (the rest of the element then passed over as `skip_to_end` passes it,
// counting nested elements of its name) or be empty; and a plain item, done with its first text
// element, passed over to its end the same way.
//
// One form of item follows from them at once: an item whose whole content is one text element
// (named as the names say, so it is no run and not left out) holding nothing but text, such as
// `<si><t>abc</t></si>`, has that text. Nearly every item takes this usual form, and the reader
// takes it straight from the window's bytes; the rules read every other.
class TextItemRules {
 public:
  // What the event fed tells the reader.
  enum class Step {
    More,          // read on
    TakeText,      // the event is text of the item: append it to the item's text, read on
    Text,          // the item has ended and has text
    NoText,        // the item has ended without text
    Eof,           // the document ended inside the item
    TextExpected,  // a text element whose content starts with anything but text
  };

  // `item_name` (the item's whole name) and the names' text must outlive the rules; a text
  // element's name other than `names.text` is kept in `text_name`, as the window holding the
  // events' names may move.
  TextItemRules(const XmlTextItemNames& names, std::string_view item_name, std::string& text_name)
      : names_(names), item_name_(item_name), kept_text_name_(text_name) {}

  // Whether the next event is read as the content of a text element.
  bool expects_text() const { return state_ == State::TextContent; }

  // Whether tags are read as the item's content outside text elements with no left-out run
  // open. There a tag that leaves `changes` as it was is passed over, and the same tag would be
  // passed over again in the same place of any item of the same name and names.
  bool passes_over_tags() const { return state_ == State::Content && !left_out_; }
  // How many times a tag read as the item's content has changed the rules.
  std::size_t changes() const { return changes_; }

  // One event: a start tag, an end tag, text, any other markup (comment, CDATA, processing
  // instruction, DOCTYPE), or the end of the document.
  Step start(std::string_view name) {
    switch (state_) {
      case State::Content: return content_start(name);
      case State::TextContent: return Step::TextExpected;
      case State::PassingOver:
        if (same_text(name, passing_)) ++depth_;
        return Step::More;
    }
    return Step::More;
  }
  Step end(std::string_view name) {
    switch (state_) {
      case State::Content:
        if (same_text(name, item_name_)) return rich_ ? Step::Text : Step::NoText;
        if (left_out_ && same_text(local_name(name), names_.left_out)) {
          left_out_ = false;
          ++changes_;
        }
        return Step::More;
      case State::TextContent: return after_text();  // an empty text element
      case State::PassingOver:
        if (!same_text(name, passing_) || --depth_ > 0) return Step::More;
        return passing_item_ ? Step::Text : after_text();
    }
    return Step::More;
  }
  Step text() {
    if (state_ != State::TextContent) return Step::More;
    pass_over(text_name_);
    return Step::TakeText;
  }
  Step other_markup() const {
    return state_ == State::TextContent ? Step::TextExpected : Step::More;
  }
  // An item is cut by the end of the document wherever in it the end comes, also inside an
  // element passed over; only a text element still waiting for its text fails as `read_text`.
  Step eof() const { return state_ == State::TextContent ? Step::TextExpected : Step::Eof; }
  Step step(const XmlEvent& event) {
    switch (event.kind) {
      case XmlEventKind::Start: return start(event.name);
      case XmlEventKind::End: return end(event.name);
      case XmlEventKind::Text: return text();
      case XmlEventKind::Eof: return eof();
      case XmlEventKind::CData:
      case XmlEventKind::Comment:
      case XmlEventKind::ProcessingInstruction:
      case XmlEventKind::DocType: return other_markup();
    }
    return Step::More;
  }

 private:
  enum class State {
    Content,      // inside the item, outside text elements
    TextContent,  // just after a text element's start tag
    PassingOver,  // up to the end tag of `passing_`, counting nested elements of that name
  };

  // A start tag is tested for a run, then a left-out run, then a text element.
  Step content_start(std::string_view name) {
    const std::string_view local = local_name(name);
    if (same_text(local, names_.run)) {
      rich_ = true;
    } else if (same_text(local, names_.left_out)) {
      left_out_ = true;
    } else if (!left_out_ && same_text(local, names_.text)) {
      text_name_ = names_.text;
      if (!same_text(name, names_.text)) text_name_ = kept_text_name_.assign(name);
      state_ = State::TextContent;
    } else {
      return Step::More;
    }
    ++changes_;
    return Step::More;
  }

  // A text element is done: a rich item reads on, a plain item is passed over to its end.
  Step after_text() {
    if (rich_) {
      state_ = State::Content;
      return Step::More;
    }
    passing_item_ = true;
    pass_over(item_name_);
    return Step::More;
  }

  void pass_over(std::string_view name) {
    passing_ = name;
    depth_ = 1;
    state_ = State::PassingOver;
  }

  const XmlTextItemNames names_;  // a copy: compared with at every tag
  std::string_view item_name_;
  std::string& kept_text_name_;
  State state_ = State::Content;
  bool rich_ = false;
  bool left_out_ = false;
  bool passing_item_ = false;   // passing over the rest of a plain item, not a text element
  std::string_view text_name_;  // the current text element's whole name
  std::string_view passing_;
  std::size_t depth_ = 0;
  std::size_t changes_ = 0;
};

}  // namespace workbook_reader::xml_detail
