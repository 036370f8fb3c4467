// Rich-text items, read by the reader itself: each event of an item is taken the short way
// while it lies whole in the window and by the general steps when it does not, and one set of
// rules (xml/text_item_rules.h) makes the item's text from them whichever way they came. The
// usual form of item is taken straight from the window's bytes.
#include <cstdint>
#include <cstring>
#include <optional>

#include "workbook_reader/xml.h"
#include "xml/byte_scan.h"
#include "xml/char_class.h"
#include "xml/tag.h"
#include "xml/text_item_rules.h"
#include "xml/window_events.h"

namespace workbook_reader {
namespace {

using xml_detail::is_space;
using xml_detail::TextItemRules;
using RuleStep = TextItemRules::Step;

// A name to compare events with while the window may move: the name asked for when the event's
// name is that (the usual case), else the name copied into `kept`.
std::string_view lasting(std::string_view name, std::string_view asked_for, std::string& kept) {
  if (same_text(name, asked_for)) return asked_for;
  return kept.assign(name);
}

// Whether a start tag named as the text element is one by its name alone, as the usual form of
// item needs: the rules test a start tag for a run and a left-out run first.
bool usual_form_allowed(const XmlTextItemNames& names) {
  return !same_text(names.text, names.run) && !same_text(names.text, names.left_out) &&
         !same_text(names.text, names.item);
}

// A few bytes looked for at given places (a couple of tags), held as two overlapping words so
// that each look costs two loads and compares, as for bytes known when compiling. Patterns of 4
// to 16 bytes; any other size is compared byte by byte.
class BytePattern {
 public:
  explicit BytePattern(std::string_view bytes) : bytes_(bytes) {
    const std::size_t n = bytes.size();
    if (n >= 8 && n <= 16) {
      width_ = 8;
      std::memcpy(&first_, bytes.data(), 8);
      std::memcpy(&last_, bytes.data() + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      width_ = 4;
      std::uint32_t first, last;
      std::memcpy(&first, bytes.data(), 4);
      std::memcpy(&last, bytes.data() + n - 4, 4);
      first_ = first, last_ = last;
    }
  }

  std::size_t size() const { return bytes_.size(); }

  // Whether `text` starts with the pattern.
  bool starts(std::string_view text) const { return at(text, 0); }
  // Whether `text` holds the pattern at `pos` (at most its size).
  bool at(std::string_view text, std::size_t pos) const {
    const std::size_t n = bytes_.size();
    if (text.size() - pos < n) return false;
    const char* const p = text.data() + pos;
    if (width_ == 8) return words<std::uint64_t>(p);
    if (width_ == 4) return words<std::uint32_t>(p);
    return same_text(std::string_view(p, n), bytes_);
  }

 private:
  template <class Word>
  bool words(const char* at) const {
    Word first, last;
    std::memcpy(&first, at, sizeof first);
    std::memcpy(&last, at + bytes_.size() - sizeof last, sizeof last);
    return first == static_cast<Word>(first_) && last == static_cast<Word>(last_);
  }

  std::string_view bytes_;
  std::size_t width_ = 0;
  std::uint64_t first_ = 0, last_ = 0;
};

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
  // The items that follow while their start tags lie bare in the window ("<si>"): those of the
  // usual form (see TextItemRules) that lie whole there taken straight from its bytes ("<si><t>",
  // text, "</t></si>", the text element's start tag with attributes or not), any other by the
  // rules, whitespace before each passed over. These are the tokenizer's own tags, read as it
  // reads them. Stops before anything else, or (true) when the document ends inside an item.
  struct UsualForm {
    BytePattern open, close, start;  // "<si><t", "</t></si>", "<si>"
    std::size_t text_name_size;
  };
  static std::expected<bool, XmlError> read_items_in_window(XmlReader& r,
                                                            const XmlTextItemNames& names,
                                                            const UsualForm& form,
                                                            XmlTextSink& sink) {
    // A local copy of the patterns: the sink cannot change it, so its calls do not force the
    // patterns to be read again from memory.
    const UsualForm usual = form;
    const BytePattern &close = usual.close, &start = usual.start;
    const bool trim = r.options_.trim_text;
    bool in_text_element = false;  // the item handed to the rules has its text element open
    for (;;) {
      // The window, and the reader's position kept here (the sink does not use the reader).
      const std::string_view window(r.window_, r.end_);
      std::size_t pos = r.pos_;
      for (;;) {
        std::size_t at = pos;
        while (at < window.size() && is_space(window[at])) ++at;
        const std::size_t from = usual_item_text(usual, window, at);
        if (from == 0) {
          if (!start.at(window, at)) {
            r.pos_ = pos;
            return false;
          }
          r.pos_ = at + start.size();
          in_text_element = false;
          break;  // an item of another form: the rules read it
        }
        std::size_t to = xml_detail::find_first<true, '<', '&'>(window, from);
        const bool literal = to != xml_detail::kNotFound && window[to] == '<';
        if (!literal && to != xml_detail::kNotFound) to = window.find('<', to);
        if (to == std::string_view::npos || to == xml_detail::kNotFound || !close.at(window, to)) {
          // The item begins as the usual form does but goes on otherwise (a phonetic run after
          // the text, say): the rules read on from its text element's text.
          r.pos_ = from;
          in_text_element = true;
          break;
        }
        std::string_view raw(window.data() + from, to - from);
        if (trim) raw = xml_detail::trim(raw);
        if (literal) {
          sink.add(raw);
        } else {
          r.item_text_.clear();
          if (auto unescaped = r.unescape_into(raw, r.item_text_); !unescaped)
            return std::unexpected(std::move(unescaped.error()));
          sink.add(r.item_text_);
        }
        pos = to + close.size();
      }
      r.item_text_.clear();
      std::string_view text;
      auto end = read(r, names, names.item, r.item_text_, text,
                      in_text_element ? names.text : std::string_view());
      if (!end) return std::unexpected(std::move(end.error()));
      if (*end == XmlTextItemEnd::Eof) return true;
      if (*end == XmlTextItemEnd::Text) sink.add(text);
    }
  }

  // Where the text of an item of the usual form starts, when the bytes at `at` of the window
  // begin one ("<si><t>" or "<si><t ...>"); 0 when they do not.
  static std::size_t usual_item_text(const UsualForm& form, std::string_view window,
                                     std::size_t at) {
    if (!form.open.at(window, at)) return 0;
    const std::size_t name_end = at + form.open.size();
    if (name_end == window.size()) return 0;
    if (window[name_end] == '>') return name_end + 1;
    // Attributes; a longer name or an empty element is no usual form.
    if (!is_space(window[name_end])) return 0;
    const std::size_t tag = name_end - form.text_name_size - 1;
    const std::size_t tag_end = xml_detail::find_tag_end(window.substr(tag), name_end - tag);
    if (tag_end == xml_detail::kNotFound || window[tag + tag_end - 1] == '/') return 0;
    return tag + tag_end + 1;
  }

  // The rules' steps over the item's events while they lie whole in the window, taken straight
  // from the tokenizer: its tags as next_in_window takes them, and text only where the rules
  // take it, appended to `out` here; other text, which the rules pass over, is passed over
  // unread. A text element's text is searched for its end and for bytes that need decoding at
  // once: ASCII without '&' is its own text in every encoding the reader reads. Returns the
  // step that ends the item (or fails it), or More when the window runs out or holds other
  // markup: the general steps read on. Fails (nothing, the error kept in the reader's `error_`,
  // so that the step returns in a register) when a text does not decode.
  static std::optional<RuleStep> steps_in_window(XmlReader& r, TextItemRules& rules,
                                                 std::string& out) {
    if (r.pending_end_) return RuleStep::More;
    // The reader's position, kept here and stored back on the way out.
    const char* const window = r.window_;
    const std::size_t end = r.end_;
    std::size_t pos = r.pos_;
    std::size_t passed_from = xml_detail::kNotFound;  // where the tags passed over since then start
    for (;;) {
      if (pos == end) break;
      if (window[pos] == '<') {
        const std::string_view bytes(window + pos, end - pos);
        const bool passing_over = rules.passes_over_tags();
        if (passing_over && passed_from == xml_detail::kNotFound)
          if (const std::size_t passed = passed_run_at(r, bytes); passed != 0) {
            pos += passed;
            continue;
          }
        if (bytes.size() < 2 || bytes[1] == '!' || bytes[1] == '?') break;
        const auto scanned = xml_detail::scan_tag(bytes);
        if (!scanned) break;
        const std::size_t changes = rules.changes();
        const std::size_t tag_start = pos;
        pos += scanned->size;
        const xml_detail::Tag& tag = scanned->tag;
        RuleStep step;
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
        if (passing_over && step == RuleStep::More && rules.changes() == changes) {
          if (passed_from == xml_detail::kNotFound) passed_from = tag_start;
        } else if (passed_from != xml_detail::kNotFound) {
          learn_passed_run(r, std::string_view(window + passed_from, tag_start - passed_from));
          passed_from = xml_detail::kNotFound;
        }
        if (step != RuleStep::More) {
          r.pos_ = pos;
          return step;
        }
      } else if (rules.expects_text()) {
        const std::string_view bytes(window + pos, end - pos);
        std::size_t stop = xml_detail::find_first<true, '<', '&'>(bytes, 0);
        const bool literal = stop != xml_detail::kNotFound && bytes[stop] == '<';
        if (!literal && stop != xml_detail::kNotFound) stop = bytes.find('<', stop);
        if (stop == std::string_view::npos || stop == xml_detail::kNotFound) break;
        r.pos_ = pos;
        XmlEvent event;
        const bool taken = r.take_text(stop, event) == XmlReader::Step::Event;
        pos = r.pos_;
        if (!taken) continue;  // trimmed away
        rules.text();          // takes it
        if (literal)
          out.append(event.body);
        else if (auto unescaped = r.unescape_into(event.body, out); !unescaped) {
          r.error_ = std::move(unescaped.error());
          return std::nullopt;
        }
      } else {
        const void* lt = std::memchr(window + pos, '<', end - pos);
        if (lt == nullptr) break;
        pos = static_cast<std::size_t>(static_cast<const char*>(lt) - window);
      }
    }
    r.pos_ = pos;
    return RuleStep::More;
  }

  // Runs of tags that items pass over whole, such as a run's properties (`<rPr>...</rPr>`),
  // learnt as they are read: where the window holds one of them again while the rules pass over
  // tags, steps_in_window passes over it at once, as its tags would leave the rules as they
  // are again. They hold for the item name and names they were learnt with.
  static constexpr std::size_t kPassedRuns = 4;                       // a few kinds of run
  static constexpr std::size_t kShortestRun = 16, kLongestRun = 512;  // worth matching, bounded

  static void use_passed_runs_of(XmlReader& r, const XmlTextItemNames& names,
                                 std::string_view item_name) {
    const std::string_view parts[] = {names.item, names.text, names.run, names.left_out, item_name};
    std::string_view key = r.passed_runs_key_;
    bool same = true;
    for (const std::string_view part : parts) {  // each part followed by a NUL in the key
      same = key.size() > part.size() && key[part.size()] == '\0' &&
             same_text(key.substr(0, part.size()), part);
      if (!same) break;
      key.remove_prefix(part.size() + 1);
    }
    if (same && key.empty()) return;
    r.passed_runs_.clear();
    r.next_passed_run_ = 0;
    r.passed_runs_key_.clear();
    for (const std::string_view part : parts) r.passed_runs_key_.append(part).push_back('\0');
  }

  // The size of the learnt run that `bytes` start with, or 0.
  static std::size_t passed_run_at(const XmlReader& r, std::string_view bytes) {
    for (const std::string& run : r.passed_runs_)
      if (starts_with_text(bytes, run)) return run.size();
    return 0;
  }

  static void learn_passed_run(XmlReader& r, std::string_view run) {
    if (run.size() < kShortestRun || run.size() > kLongestRun) return;
    if (r.passed_runs_.size() < kPassedRuns) {
      r.passed_runs_.emplace_back(run);
    } else {
      r.passed_runs_[r.next_passed_run_].assign(run);
      r.next_passed_run_ = (r.next_passed_run_ + 1) % kPassedRuns;
    }
  }

  // Any item, by the rules, from the events after its start tag (or, when `open_text_element`
  // names one, after that element's start tag, read already); its text goes into `out`.
  static std::expected<XmlTextItemEnd, XmlError> read(XmlReader& r, const XmlTextItemNames& names,
                                                      std::string_view item_name, std::string& out,
                                                      std::string_view& text,
                                                      std::string_view open_text_element = {}) {
    const std::size_t kept = out.size();
    use_passed_runs_of(r, names, item_name);
    TextItemRules rules(names, item_name, r.text_name_);
    if (!open_text_element.empty()) rules.start(open_text_element);
    for (;;) {
      const auto in_window = steps_in_window(r, rules, out);
      if (!in_window) {
        XmlError error = std::move(*r.error_);
        r.error_.reset();
        return std::unexpected(std::move(error));
      }
      RuleStep step = *in_window;
      if (step == RuleStep::More) {
        XmlEvent event;
        if (!r.next_in_window(event)) {
          std::expected<XmlEvent, XmlError> read;
          r.next_by_steps(read);
          if (!read) return std::unexpected(std::move(read.error()));
          event = *read;
        }
        step = rules.step(event);
        if (step == RuleStep::TakeText)
          if (auto unescaped = r.unescape_into(event.body, out); !unescaped)
            return std::unexpected(std::move(unescaped.error()));
      }
      switch (step) {
        case RuleStep::More:
        case RuleStep::TakeText: break;
        case RuleStep::Text: text = std::string_view(out).substr(kept); return XmlTextItemEnd::Text;
        case RuleStep::NoText: return XmlTextItemEnd::NoText;
        case RuleStep::Eof: return XmlTextItemEnd::Eof;
        case RuleStep::TextExpected: return std::unexpected(XmlError::TextExpected{});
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
  const TextItems::UsualForm form{
      BytePattern(usual_open_), BytePattern(usual_close_),
      BytePattern(std::string_view(usual_open_).substr(0, usual_form ? names.item.size() + 2 : 0)),
      names.text.size()};
  for (;;) {
    if (usual_form && !first_event_ && !pending_end_) {
      auto inside_item = TextItems::read_items_in_window(*this, names, form, sink);
      if (!inside_item) return std::unexpected(std::move(inside_item.error()));
      if (*inside_item) {
        *result = XmlTextItemsStop{true, XmlEvent{}};
        return result;
      }
    }
    if (first_event_ || !next_in_window(event)) {
      std::expected<XmlEvent, XmlError> read;
      next_by_steps(read);
      if (!read) return std::unexpected(std::move(read.error()));
      event = *read;
    }
    if (event.kind == XmlEventKind::Text && is_whitespace(event.body)) continue;
    if (event.kind != XmlEventKind::Start || !same_text(local_name(event.name), names.item))
      return result;
    item_text_.clear();
    std::string_view text;
    auto end = TextItems::read(*this, names, lasting(event.name, names.item, item_name_),
                               item_text_, text);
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
