// The XML reader's window and tokenizer. Tags are scanned by xml/tag.h; the text between them
// sixteen bytes at a time while it lies in the window (it is mostly a few bytes long, where a
// call to memchr costs more than the scan), and with memchr when it runs on past the window.
// An event is a pair of views into the window, so reading allocates nothing per event.
#include <algorithm>
#include <bit>
#include <cstring>

#include "text/same_text.h"
#include "workbook_reader/text.h"
#include "workbook_reader/xml.h"
#include "xml/char_class.h"
#include "xml/tag.h"
#include "xml/window_events.h"

namespace workbook_reader {
namespace {

constexpr std::size_t kInitialWindow = 8192;

using xml_detail::is_space;
using xml_detail::kNotFound;

// Offset of the '>' of the first `terminator` ("-->", "]]>", "?>") that starts at or after
// `from`, or kNotFound.
std::size_t find_terminator(std::string_view text, std::size_t from, std::string_view terminator) {
  const std::size_t at = text.find(terminator, from);
  return at == std::string_view::npos ? kNotFound : at + terminator.size() - 1;
}

// Offset of the '>' that ends a DOCTYPE declaration: the first one outside its internal subset
// (the part in square brackets).
std::size_t find_doctype_end(std::string_view text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[')
      ++depth;
    else if (text[i] == ']')
      depth = std::max(0, depth - 1);
    else if (text[i] == '>' && depth == 0)
      return i;
  }
  return kNotFound;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if ((text[i] | 0x20) != (prefix[i] | 0x20)) return false;
  return true;
}

enum class MarkupKind {
  StartTag,
  EndTag,
  ProcessingInstruction,
  Comment,
  CData,
  DocType,
  Invalid,
  NeedMore
};

// What the markup at text[0] == '<' is, from as many bytes as that takes; NeedMore when the
// text is too short to tell.
MarkupKind classify(std::string_view text) {
  if (text.size() < 2) return MarkupKind::NeedMore;
  if (text[1] == '/') return MarkupKind::EndTag;
  if (text[1] == '?') return MarkupKind::ProcessingInstruction;
  if (text[1] != '!') return MarkupKind::StartTag;
  const std::string_view rest = text.substr(2);
  constexpr std::string_view comment = "--", cdata = "[CDATA[", doctype = "DOCTYPE";
  if (rest.starts_with(comment)) return MarkupKind::Comment;
  if (rest.starts_with(cdata)) return MarkupKind::CData;
  if (starts_with_ignoring_case(rest, doctype)) return MarkupKind::DocType;
  const bool could_grow = comment.starts_with(rest) || cdata.starts_with(rest) ||
                          starts_with_ignoring_case(doctype, rest);
  return could_grow ? MarkupKind::NeedMore : MarkupKind::Invalid;
}

XmlError::Markup markup_of(MarkupKind kind) {
  switch (kind) {
    case MarkupKind::Comment: return XmlError::Markup::Comment;
    case MarkupKind::CData: return XmlError::Markup::CData;
    case MarkupKind::ProcessingInstruction: return XmlError::Markup::ProcessingInstruction;
    case MarkupKind::DocType: return XmlError::Markup::DocType;
    case MarkupKind::StartTag:
    case MarkupKind::EndTag:
    case MarkupKind::Invalid:
    case MarkupKind::NeedMore: return XmlError::Markup::Tag;
  }
  return XmlError::Markup::Tag;
}

// Offset of the '>' ending a comment, CDATA section, processing instruction or DOCTYPE,
// kNotFound while it is incomplete. Tags are taken apart by scan_tag instead.
std::size_t find_markup_end(MarkupKind kind, std::string_view text) {
  switch (kind) {
    case MarkupKind::ProcessingInstruction: return find_terminator(text, 2, "?>");
    case MarkupKind::Comment: return find_terminator(text, 4, "-->");
    case MarkupKind::CData: return find_terminator(text, 9, "]]>");
    case MarkupKind::DocType: return find_doctype_end(text);
    case MarkupKind::StartTag:
    case MarkupKind::EndTag:
    case MarkupKind::Invalid:
    case MarkupKind::NeedMore: return kNotFound;
  }
  return kNotFound;
}

// The event of a complete comment, CDATA section, processing instruction or DOCTYPE.
void other_markup_event(MarkupKind kind, std::string_view token, XmlEvent& event) {
  switch (kind) {
    case MarkupKind::ProcessingInstruction:
      event = XmlEvent{XmlEventKind::ProcessingInstruction, {}, token.substr(2, token.size() - 4)};
      return;
    case MarkupKind::Comment:
      event = XmlEvent{XmlEventKind::Comment, {}, token.substr(4, token.size() - 7)};
      return;
    case MarkupKind::CData:
      event = XmlEvent{XmlEventKind::CData, {}, token.substr(9, token.size() - 12)};
      return;
    case MarkupKind::DocType:
      event =
          XmlEvent{XmlEventKind::DocType, {}, xml_detail::trim(token.substr(9, token.size() - 10))};
      return;
    case MarkupKind::StartTag:
    case MarkupKind::EndTag:
    case MarkupKind::Invalid:
    case MarkupKind::NeedMore: return;  // not found complete by find_markup_end
  }
}

}  // namespace

XmlReader::XmlReader(ChunkStream& input, XmlOptions options) : input_(input), options_(options) {
  grow_buffer(kInitialWindow);
  window_ = buffer_.data();
}

// Every byte of the buffer is written before it is read, so growing it leaves the new bytes as
// they are rather than zeroing them (most readers read a part of a few kilobytes).
void XmlReader::grow_buffer(std::size_t size) {
  const bool window_in_buffer = window_ == buffer_.data();
  buffer_.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
  if (window_in_buffer) window_ = buffer_.data();
}

std::expected<XmlEvent, XmlError> XmlReader::next() {
  std::expected<XmlEvent, XmlError> result;  // returned in place, filled by one of the two ways
  if (first_event_ || !next_in_window(*result)) next_by_steps(result);
  return result;
}

// The general way to the next event: starting the document, filling the window, markup other
// than tags, errors.
void XmlReader::next_by_steps(std::expected<XmlEvent, XmlError>& result) {
  // An owed end tag is always handed over by next_in_window: it is owed only after the first
  // event.
  XmlEvent& event = *result;
  if (!started_) {
    started_ = true;
    if (auto detected = detect_encoding(); !detected) {
      result = std::unexpected(std::move(detected.error()));
      return;
    }
  }
  for (;;) {
    if (pos_ == end_) {
      if (!input_ended_)
        if (auto filled = fill(); !filled) {
          result = std::unexpected(std::move(filled.error()));
          return;
        }
      if (pos_ == end_) return;  // Eof
    }
    const Step step = window_[pos_] == '<' ? read_markup(event) : read_text_event(event);
    if (step == Step::Skip) continue;  // whitespace only, trimmed away
    if (step == Step::Event && first_event_) {
      first_event_ = false;
      if (auto applied = apply_declaration(event); !applied) error_ = std::move(applied.error());
    }
    if (error_) {
      result = std::unexpected(std::move(*error_));
      error_.reset();
    }
    return;
  }
}

XmlReader::Step XmlReader::fail(XmlError error) {
  error_ = std::move(error);
  return Step::Failed;
}

XmlReader::Step XmlReader::read_markup(XmlEvent& event) {
  for (;;) {
    const std::string_view text(window_ + pos_, end_ - pos_);
    const MarkupKind kind = classify(text);
    if (kind == MarkupKind::StartTag || kind == MarkupKind::EndTag) {
      if (take_tag(text, event)) return Step::Event;
    } else {
      if (kind == MarkupKind::Invalid) return fail(XmlError::InvalidMarkup{});
      if (const std::size_t close = find_markup_end(kind, text); close != kNotFound) {
        pos_ += close + 1;
        other_markup_event(kind, text.substr(0, close + 1), event);
        return Step::Event;
      }
    }
    if (input_ended_) return fail(XmlError::UnexpectedEof{markup_of(kind)});
    if (auto filled = fill(); !filled) return fail(std::move(filled.error()));
  }
}

// The text up to the next '<' (or the end of the document); Skip when trimming leaves no text.
XmlReader::Step XmlReader::read_text_event(XmlEvent& event) {
  std::size_t searched = 0;  // bytes after pos_ known to hold no '<'
  for (;;) {
    const char* from = window_ + pos_ + searched;
    const void* lt = std::memchr(from, '<', end_ - pos_ - searched);
    std::size_t length = end_ - pos_;
    if (lt != nullptr) {
      length = static_cast<std::size_t>(static_cast<const char*>(lt) - (window_ + pos_));
    } else if (!input_ended_) {
      searched = end_ - pos_;
      if (auto filled = fill(); !filled) return fail(std::move(filled.error()));
      continue;
    }
    return take_text(length, event);
  }
}

// The window reads a run of input where it lies, uncopied, for as long as its tokens lie whole
// in it. A token cut by the end of the run goes into the buffer, and only as many bytes of the
// next run follow it there as completing the token takes, the copy doubling each time: once
// the window's unread bytes are all the new run's own, the window goes back to the run. So a
// large part is read with a few kilobytes copied per run. A window never holds more than the
// largest token, so a longer token fails whichever way its bytes arrive.
//
// An input error met after some bytes arrived is kept until those bytes are used up, so every
// complete event before the failure is still delivered.
std::expected<void, XmlError> XmlReader::fill() {
  const std::size_t unread = end_ - pos_;
  if (unread >= kMaxTokenSize) return std::unexpected(XmlError::TokenTooLarge{});
  if (!pending_.empty() && unread <= run_tail_) {
    borrow_run(unread);
    return {};
  }
  if (window_ != buffer_.data()) {  // a run, about to be replaced by the next
    if (unread >= buffer_.size()) grow_buffer(std::min(std::bit_ceil(unread + 1), kMaxTokenSize));
    std::memcpy(buffer_.data(), window_ + pos_, unread);
    window_ = buffer_.data();
  } else if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, unread);
  }
  pos_ = 0;
  end_ = unread;
  if (end_ == buffer_.size()) grow_buffer(std::min(buffer_.size() * 2, kMaxTokenSize));
  constexpr std::size_t kLeastCopy = 512;
  const std::size_t wanted = std::min(end_ + std::max(unread, kLeastCopy), buffer_.size());
  const std::size_t before = end_;
  while (end_ < wanted) {
    if (pending_.empty()) {
      if (input_error_) break;
      auto input = next_input();
      if (!input) {
        input_error_ = std::move(input.error());
        break;
      }
      if (input->empty()) {
        input_ended_ = true;
        break;
      }
      pending_ = *input;
      run_tail_ = 0;
      if (end_ == 0) {  // nothing to carry over: the window is the run
        borrow_run(0);
        return {};
      }
    }
    const std::size_t n = std::min(pending_.size(), wanted - end_);
    std::memcpy(buffer_.data() + end_, pending_.data(), n);
    pending_ = pending_.subspan(n);
    end_ += n;
    run_tail_ += n;
  }
  if (end_ == before && input_error_) return std::unexpected(*input_error_);
  return {};
}

// Makes the window the `unread` bytes before `pending_` in its run (the window's own unread
// bytes) and as much of `pending_` as the largest token allows.
void XmlReader::borrow_run(std::size_t unread) {
  const std::size_t taken = std::min(pending_.size(), kMaxTokenSize - unread);
  window_ = reinterpret_cast<const char*>(pending_.data()) - unread;
  pos_ = 0;
  end_ = unread + taken;
  pending_ = pending_.subspan(taken);
  run_tail_ = end_;
}

std::expected<void, XmlError> XmlReader::skip_to_end(std::string_view name) {
  save_skip_name(name);
  return skip_to_end_of_saved_name();
}

void XmlReader::save_skip_name(std::string_view name) {
  if (same_text(name, skip_name_)) return;
  skip_name_.assign(name);
  usual_skip_open_.clear();  // learnt for another name
  usual_skip_close_.clear();
}

// Passes over the tags and text that lie whole in the window, counting the start and end tags
// named `skip_name_` into `depth`, until the end tag that brings it to 0; stops earlier at
// markup other than a tag, at a tag cut by the window's end, or at an owed end tag, which
// `next` then reads. No event is made of what is passed over: the result is the one that
// reading its events would give.
std::size_t XmlReader::skip_in_window(std::size_t depth) {
  if (pending_end_) return depth;
  const bool at_depth_one = depth == 1;
  if (at_depth_one && skip_usual_content()) return 0;
  const std::size_t start = pos_;
  std::size_t text_begin = kNotFound, text_end = 0;  // the first text between two tags
  for (;;) {
    const std::size_t lt =
        xml_detail::find_first<false, '<'>(std::string_view(window_, end_), pos_);
    if (lt == kNotFound) {
      pos_ = end_;  // text only: nothing to count
      return depth;
    }
    if (lt != pos_ && text_begin == kNotFound && pos_ != start) text_begin = pos_, text_end = lt;
    pos_ = lt;
    const std::string_view text(window_ + pos_, end_ - pos_);
    if (text.size() < 2 || text[1] == '!' || text[1] == '?') return depth;
    const auto scanned = xml_detail::scan_tag(text);
    if (!scanned) return depth;
    pos_ += scanned->size;
    const xml_detail::Tag& tag = scanned->tag;
    // An empty-element tag of the name opens and closes at once: the depth stays.
    if (!same_text(tag.name, skip_name_) || tag.is_empty) continue;
    if (!tag.is_end) {
      ++depth;
    } else if (--depth == 0) {
      if (at_depth_one && text_begin != kNotFound) learn_usual_content(start, text_begin, text_end);
      return 0;
    }
  }
}

// Most elements a reader skips hold the same markup around a text (a cell's displayed text,
// `<text:p>1.25</text:p></table:table-cell>`). The bytes of the last short content passed over
// from depth 1 to the end are kept: its tags before its first text, and its bytes after that
// text. When the window holds those bytes again at depth 1, around a text without markup,
// skip_in_window would take the very same steps over them, so they are passed over at once.
bool XmlReader::skip_usual_content() {
  if (usual_skip_open_.empty()) return false;
  const std::string_view unread(window_ + pos_, end_ - pos_);
  if (!starts_with_text(unread, usual_skip_open_)) return false;
  const std::size_t lt = xml_detail::find_first<false, '<'>(unread, usual_skip_open_.size());
  if (lt == kNotFound || !starts_with_text(unread.substr(lt), usual_skip_close_)) return false;
  pos_ += lt + usual_skip_close_.size();
  return true;
}

// Keeps the content just passed over, from `start` to `pos_`, as the usual content when it is
// short and starts with a tag; its first text runs from `text_begin` to `text_end`.
void XmlReader::learn_usual_content(std::size_t start, std::size_t text_begin,
                                    std::size_t text_end) {
  constexpr std::size_t kLongest = 256;  // a few tags around a text: no need to copy more
  if (pos_ - start > kLongest || window_[start] != '<') return;
  usual_skip_open_.assign(window_ + start, text_begin - start);
  usual_skip_close_.assign(window_ + text_end, pos_ - text_end);
}

std::optional<std::string_view> XmlReader::take_framed_text(std::string_view open,
                                                            std::string_view close) {
  if (first_event_ || pending_end_) return std::nullopt;
  const std::string_view unread(window_ + pos_, end_ - pos_);
  if (!starts_with_text(unread, open)) return std::nullopt;
  const std::size_t lt = xml_detail::find_first<false, '<'>(unread, open.size());
  if (lt == kNotFound || !starts_with_text(unread.substr(lt), close)) return std::nullopt;
  pos_ += lt + close.size();
  const std::string_view text = unread.substr(open.size(), lt - open.size());
  return options_.trim_text ? xml_detail::trim(text) : text;
}

std::expected<void, XmlError> XmlReader::skip_to_end_of_saved_name() {
  for (std::size_t depth = 1;;) {
    depth = skip_in_window(depth);
    if (depth == 0) return {};
    auto event = next();
    if (!event) return std::unexpected(event.error());
    switch (event->kind) {
      case XmlEventKind::Start:
        if (event->name == skip_name_) ++depth;
        break;
      case XmlEventKind::End:
        if (event->name == skip_name_ && --depth == 0) return {};
        break;
      case XmlEventKind::Eof:
        return std::unexpected(XmlError::UnexpectedEof{XmlError::Markup::Tag});
      case XmlEventKind::Text:
      case XmlEventKind::CData:
      case XmlEventKind::Comment:
      case XmlEventKind::ProcessingInstruction:
      case XmlEventKind::DocType: break;
    }
  }
}

std::expected<std::string, XmlError> XmlReader::read_text(std::string_view name) {
  std::string text;
  if (auto read = read_text_into(name, text); !read) return std::unexpected(read.error());
  return text;
}

std::expected<void, XmlError> XmlReader::read_text_into(std::string_view name, std::string& out) {
  save_skip_name(name);  // `name` may point into the window, which the next call reuses
  auto event = next();
  if (!event) return std::unexpected(event.error());
  // Only the element's own end tag makes its text empty: another element's end tag closing it
  // is no text content either.
  if (event->kind == XmlEventKind::End && event->name == skip_name_) return {};
  if (event->kind != XmlEventKind::Text) return std::unexpected(XmlError::TextExpected{});
  if (auto text = unescape_into(event->body, out); !text) return text;
  return skip_to_end_of_saved_name();
}

std::string XmlReader::describe(const XmlEvent& event) {
  const std::string name = utf8_lossy(event.name), body = utf8_lossy(event.body);
  switch (event.kind) {
    case XmlEventKind::Start: return "<" + name + body + ">";
    case XmlEventKind::End: return "</" + name + ">";
    case XmlEventKind::Text: return "text '" + body + "'";
    case XmlEventKind::CData: return "<![CDATA[" + body + "]]>";
    case XmlEventKind::Comment: return "<!--" + body + "-->";
    case XmlEventKind::ProcessingInstruction: return "<?" + body + "?>";
    case XmlEventKind::DocType: return "<!DOCTYPE " + body + ">";
    case XmlEventKind::Eof: return "end of document";
  }
  return {};
}

}  // namespace workbook_reader
