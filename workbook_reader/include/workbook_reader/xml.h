// The XML pull reader: streams a document through a window that starts at 8 KiB and grows only
// as far as one token needs, and hands out zero-copy events. It is deliberately lenient where
// workbook parts need it: end-tag names are not checked against the open elements, comments
// are not checked, an empty-element tag arrives as a start event followed by an end event, and
// attribute values and text stay raw bytes until the caller unescapes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <variant>
#include <vector>

#include "workbook_reader/byte_stream.h"
#include "workbook_reader/io.h"

namespace workbook_reader {

class XmlError {
 public:
  // The kinds of markup that the input can end inside of.
  enum class Markup { Tag, Comment, CData, ProcessingInstruction, DocType };

  struct Io {
    IoError error;
  };  // reading the input failed
  struct UnexpectedEof {
    Markup inside;
  };                        // the input ends inside a markup token
  struct InvalidMarkup {};  // "<!" that opens no comment, CDATA or DOCTYPE
  struct TokenTooLarge {};  // one token larger than the window's bound
  struct UnsupportedEncoding {
    std::string name;
  };
  struct UnquotedValue {
    std::string key;
  };  // attribute value not in quotes
  struct ExpectedEq {
    std::string key;
  };                     // attribute key without "="
  struct QuoteInKey {};  // a quote inside an attribute key
  struct DuplicateKey {
    std::string key;
  };  // a key repeats an earlier key of the tag
  struct UnclosedValue {
    std::string key;
  };  // attribute value without its closing quote
  struct UnrecognizedEntity {
    std::string name;
  };                             // "&name;" that is no predefined entity
  struct UnterminatedEntity {};  // "&" without a ";" after it
  struct InvalidCharRef {
    std::string text;
  };                       // "&#...;" that names no Unicode scalar value
  struct TextExpected {};  // an element's content does not start with text
  using Value = std::variant<Io, UnexpectedEof, InvalidMarkup, TokenTooLarge, UnsupportedEncoding,
                             UnquotedValue, ExpectedEq, QuoteInKey, DuplicateKey, UnclosedValue,
                             UnrecognizedEntity, UnterminatedEntity, InvalidCharRef, TextExpected>;

  template <class V>
  requires std::is_constructible_v<Value, V> XmlError(V value) : value_(std::move(value)) {}
  XmlError(IoError error) : value_(Io{std::move(error)}) {}

  const Value& value() const { return value_; }
  // Fixed texts, an argument after ": " where there is one; an I/O error as "I/O error: " and
  // its own text.
  std::string display() const;
  std::string debug() const;

 private:
  Value value_;
};

enum class XmlEventKind {
  Start,  // a start tag, or the first half of an empty-element tag
  End,    // an end tag, or the second half of an empty-element tag
  Text,   // character data between tags (raw: entities not resolved)
  CData,  // a CDATA section
  Comment,
  ProcessingInstruction,  // also the XML declaration
  DocType,
  Eof,  // the end of the document; every later call returns it again
};

struct XmlAttribute {
  std::string_view key;
  std::string_view value;  // raw bytes between the quotes, entities not resolved
};

// The attributes of one start tag, in document order. After a syntax error the walk goes on
// with the next attribute, so a caller may pass malformed attributes over.
class XmlAttributes {
 public:
  explicit XmlAttributes(std::string_view text) : text_(text) {}
  // The next attribute, or a syntax error (value not quoted, key without "=", quote in a key,
  // repeated key, value without its closing quote), or nothing after the last one.
  std::optional<std::expected<XmlAttribute, XmlError>> next();

 private:
  bool seen_before(std::string_view key);
  bool seen_in_set(std::string_view key);

  // Keys so far, as (offset, size) in the tag: most tags never need more than the inline ones,
  // which are left uninitialised so that walking a small tag costs no setup.
  struct KeyAt {
    std::uint32_t offset, size;
  };
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t seen_count_ = 0;
  KeyAt seen_[16];
  std::unique_ptr<std::unordered_set<std::string_view>> more_seen_;
};

// One event; its views point into the reader's window and stay valid until the reader's next
// call.
struct XmlEvent {
  XmlEventKind kind = XmlEventKind::Eof;
  std::string_view name;  // Start and End: the whole tag name, prefix included
  std::string_view body;  // Start: the attribute text; Text: the raw text; CData, Comment,
                          // ProcessingInstruction, DocType: the content inside the delimiters

  // Start only: the tag's attributes.
  XmlAttributes attributes() const { return XmlAttributes(body); }
};

// The part of a tag name after its first ':', or the whole name when it has none.
inline std::string_view local_name(std::string_view name) {
  // Names are short: a plain loop beats a call to memchr.
  for (std::size_t i = 0; i < name.size(); ++i)
    if (name[i] == ':') return name.substr(i + 1);
  return name;
}

enum class Charset;  // xls_encoding.h

// The character encoding of a document: from its byte order mark, or else its declaration.
// UTF-16 input is converted to UTF-8 as it streams, so its views are UTF-8 already. `Legacy`
// is another charset the declaration names (XmlReader::charset()), one whose bytes below 0x80
// are ASCII (a code page, Shift_JIS, GBK, ...): markup is read from its bytes as they stand and
// values are converted when they are decoded.
enum class XmlEncoding { Utf8, Utf16Le, Utf16Be, Legacy };

// The element names of a list of rich-text items, such as the string items of a shared-string
// table, each matched by its local name. An item's text is the text of its first `text`
// element when that comes before any `run` (the rest of the item is passed over), or else the
// text of the `text` elements of all its runs together; the `text` elements inside runs of the
// kind `left_out` (a reading aid, such as a phonetic guide) are no part of it. An item without
// either has no text. The names must be XML names (no whitespace, quotes, '/' or '>').
struct XmlTextItemNames {
  std::string_view item;
  std::string_view text;
  std::string_view run;
  std::string_view left_out;
};

// How an item read by XmlReader::read_text_item ended.
enum class XmlTextItemEnd {
  Text,    // the item has text
  NoText,  // the item has none
  Eof,     // the document ends inside the item
};

// Receives the text of each item that XmlReader::read_text_items reads and that has text.
class XmlTextSink {
 public:
  // `text` is valid during the call only.
  virtual void add(std::string_view text) = 0;

 protected:
  ~XmlTextSink() = default;
};

// Where XmlReader::read_text_items stopped.
struct XmlTextItemsStop {
  bool inside_item = false;  // the document ends inside an item
  XmlEvent event;            // otherwise: the first event that is no item's start tag
};

struct XmlOptions {
  // Remove leading and trailing space, tab, line feed and carriage return from text events, and
  // drop text events that are whitespace only.
  bool trim_text = false;
};

class XmlReader {
 public:
  // The largest single token (a tag, a text run, a comment...) the window grows to hold.
  static constexpr std::size_t kMaxTokenSize = std::size_t{64} << 20;

  explicit XmlReader(ChunkStream& input, XmlOptions options = {});
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // The next event, or an error (I/O, input ending inside markup, a token too large, an
  // unsupported declared encoding). The returned views are valid until the next call.
  std::expected<XmlEvent, XmlError> next();

  // Reads up to and including the end tag that closes the start tag `name` just returned,
  // counting nested elements of the same name. Fails with UnexpectedEof (Tag) when the
  // document ends first.
  std::expected<void, XmlError> skip_to_end(std::string_view name);

  // The text content of the element whose start tag `name` was just returned: the next event
  // must be text (unescaped and decoded, then everything up to the element's end tag is
  // skipped) or the element's own end tag (the empty text); anything else fails with
  // TextExpected.
  std::expected<std::string, XmlError> read_text(std::string_view name);
  // The same, appending the text to `out`.
  std::expected<void, XmlError> read_text_into(std::string_view name, std::string& out);

  // Reads items of `names` for as long as the next event is the start tag of one, handing the
  // text of each item that has text to `sink` (an item without text adds nothing), as
  // `read_text_item` reads them. Whitespace-only text between the items is passed over. Stops
  // at the first other event, returned as `next` returns it, or when the document ends inside
  // an item. Fails as `read_text_item` does.
  std::expected<XmlTextItemsStop, XmlError> read_text_items(const XmlTextItemNames& names,
                                                            XmlTextSink& sink);
  // Reads the rest of the item of `names` whose start tag, named `item_name`, was just
  // returned, up to and including the end tag of that name, and appends its text to `out`.
  // Returns Eof when the document ends inside the item, wherever in it (also inside an element
  // passed over). Fails as `read_text` does for a `text` element.
  std::expected<XmlTextItemEnd, XmlError> read_text_item(std::string_view item_name,
                                                         const XmlTextItemNames& names,
                                                         std::string& out);

  // The raw text of a content that the window holds next whole, as `open`, a text without
  // markup and `close` (say a cell's "<text:p>", its text and "</text:p></table:table-cell>"),
  // trimmed when the options trim text; the reader is then past `close`. Reading the events
  // instead would give the tags of `open` and `close` around that one text, so a caller that
  // expects such a content takes it at once. Nothing, and nothing read, when the window holds
  // anything else, or not all of it yet, or an end tag is owed: the events then come as usual.
  std::optional<std::string_view> take_framed_text(std::string_view open, std::string_view close);

  // Decodes `raw` from the document's encoding and resolves the five predefined entities and
  // numeric character references; fails on a reference that names nothing. `_into` appends.
  std::expected<std::string, XmlError> unescape(std::string_view raw) const;
  std::expected<void, XmlError> unescape_into(std::string_view raw, std::string& out) const;
  // Decodes `raw` from the document's encoding to UTF-8 without resolving references; bytes
  // that are not valid UTF-8 become U+FFFD.
  std::string decode(std::string_view raw) const;

  XmlEncoding encoding() const { return encoding_; }
  // The charset of a `Legacy` document.
  Charset charset() const { return charset_; }

  // A short rendering of an event for diagnostics: "<a>", "</a>", "text 'x'", "end of document".
  static std::string describe(const XmlEvent& event);

 private:
  std::expected<void, XmlError> detect_encoding();
  std::expected<std::span<const std::byte>, XmlError> next_input();
  std::span<const std::byte> convert_utf16(std::span<const std::byte> raw, bool last);
  std::expected<void, XmlError> fill();
  // An event is read by a short way when it lies whole in the window, else by the general
  // steps. Both write it in place (into the caller's result, so a 40-byte event is never
  // copied between temporaries); the steps keep an error in `error_`.
  bool next_in_window(XmlEvent& event);
  void next_by_steps(std::expected<XmlEvent, XmlError>& result);
  enum class Step { Event, Skip, Failed };
  Step read_markup(XmlEvent& event);
  Step read_text_event(XmlEvent& event);
  Step take_text(std::size_t length, XmlEvent& event);
  bool take_tag(std::string_view text, XmlEvent& event);
  Step fail(XmlError error);
  std::expected<void, XmlError> apply_declaration(const XmlEvent& event);

  void save_skip_name(std::string_view name);
  std::expected<void, XmlError> skip_to_end_of_saved_name();
  std::size_t skip_in_window(std::size_t depth);
  bool skip_usual_content();
  void learn_usual_content(std::size_t start, std::size_t text_begin, std::size_t text_end);
  struct TextItems;  // reads rich-text items (text_items.cpp)

  ChunkStream& input_;
  XmlOptions options_;
  XmlEncoding encoding_ = XmlEncoding::Utf8;
  Charset charset_{};
  bool started_ = false;
  bool first_event_ = true;
  bool input_ended_ = false;             // the window holds the document's last byte
  bool raw_input_ended_ = false;         // the chunk stream reported its end
  std::span<const std::byte> pending_;   // input bytes not yet in the window
  std::optional<XmlError> input_error_;  // the input failed; reported once the window is used up
  std::optional<XmlError> error_;        // the error of the step that returned Failed
  std::string head_;                     // the first bytes, held while the encoding is detected
  std::size_t head_pos_ = 0;
  std::string converted_;                   // UTF-16 input converted to UTF-8
  std::u16string units_;                    // scratch for the conversion
  std::optional<std::byte> odd_byte_;       // half a UTF-16 code unit carried to the next chunk
  std::optional<char16_t> high_surrogate_;  // first half of a pair carried to the next chunk

  // The window: the part of a run of input being read where it lies, or the buffer, which holds
  // a token cut by the end of a run while the next run completes it (see fill). Its bytes run
  // from `window_` to `window_ + end_`.
  void borrow_run(std::size_t unread);
  void grow_buffer(std::size_t size);
  std::string buffer_;
  const char* window_ = nullptr;
  // Bytes at the window's end that lie just before `pending_` in its run.
  std::size_t run_tail_ = 0;
  std::size_t pos_ = 0;                          // first byte not consumed
  std::size_t end_ = 0;                          // one past the last byte filled
  std::optional<std::string_view> pending_end_;  // name of an empty-element tag, End not sent
  std::string skip_name_;
  // The content that skips of `skip_name_` met last (see skip_usual_content).
  std::string usual_skip_open_, usual_skip_close_;
  // Kept while rich-text items are read (text_items.cpp).
  std::string item_name_, text_name_, usual_open_, usual_close_, item_text_;
  // Runs of tags that rich-text items pass over, learnt for the names and item name in
  // `passed_runs_key_` (text_items.cpp).
  std::vector<std::string> passed_runs_;
  std::size_t next_passed_run_ = 0;
  std::string passed_runs_key_;
};

}  // namespace workbook_reader
