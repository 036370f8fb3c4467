// String items of the shared-string table: plain text, rich-text runs and phonetic runs.
#include <cstring>

#include "package/xml_part.h"
#include "workbook_reader/xlsx.h"
#include "xml/char_class.h"
#include "xml/tag.h"

namespace workbook_reader {
namespace {

XlsxError xml_error(XmlError error) { return XlsxError(std::move(error)); }

}  // namespace

// The checks run in a fixed order: a start tag is tested for "r", then "rPh", then "t"; an end
// tag against the item's name before "rPh".
std::expected<bool, XlsxError> read_string_into(XmlReader& reader, std::string_view item_name,
                                                std::string& out) {
  const std::string item(item_name);
  bool rich = false;      // runs met: the item's text is every run's `t` together
  bool phonetic = false;  // inside a phonetic run, whose `t` is a reading aid, not content
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(xml_error(std::move(event.error())));
    switch (event->kind) {
      case XmlEventKind::Start: {
        const std::string_view local = local_name(event->name);
        if (local == "r") {
          rich = true;
        } else if (local == "rPh") {
          phonetic = true;
        } else if (local == "t" && !phonetic) {
          if (auto text = reader.read_text_into(event->name, out); !text)
            return std::unexpected(xml_error(std::move(text.error())));
          if (rich) break;
          // A plain item is its first `t`; the rest of the item is not read.
          if (auto skipped = reader.skip_to_end(item); !skipped)
            return std::unexpected(xml_error(std::move(skipped.error())));
          return true;
        }
        break;
      }
      case XmlEventKind::End:
        if (event->name == item) return rich;
        if (local_name(event->name) == "rPh") phonetic = false;
        break;
      case XmlEventKind::Eof: return std::unexpected(XlsxError::XmlEof{""});
      case XmlEventKind::Text:
      case XmlEventKind::CData:
      case XmlEventKind::Comment:
      case XmlEventKind::ProcessingInstruction:
      case XmlEventKind::DocType: break;
    }
  }
}

namespace {

using xml_detail::scan_tag;
using xml_detail::ScannedTag;
using xml_detail::Tag;

// The raw text from `at` up to the next '<' (kNotFound when `bytes` holds none), and whether
// it is ASCII without '&': its bytes are then its text in every encoding the reader decodes,
// with nothing to resolve. One search answers both for most text.
struct RawText {
  std::size_t end;
  bool is_literal;
};
RawText raw_text_at(std::string_view bytes, std::size_t at) {
  const std::size_t stop = xml_detail::find_first<true, '<', '&'>(bytes, at);
  if (stop == xml_detail::kNotFound || bytes[stop] == '<') return {stop, true};
  return {bytes.find('<', stop), false};
}

// The tag at `at` (where `bytes` holds a '<') and its size, or nothing when the markup there
// is no tag (a comment, CDATA, a processing instruction) or the tag is not whole in `bytes`.
std::optional<ScannedTag> tag_at(std::string_view bytes, std::size_t at) {
  if (at + 1 >= bytes.size() || bytes[at + 1] == '!' || bytes[at + 1] == '?') return std::nullopt;
  return scan_tag(bytes.substr(at));
}

// Appends the text of the `t` element named `name` whose start tag ends at `at`, when the
// element holds only text; returns the offset past its end tag.
std::optional<std::size_t> append_text(const XmlReader& reader, std::string_view bytes,
                                       std::size_t at, std::string_view name, std::string& out) {
  const RawText text = raw_text_at(bytes, at);
  if (text.end == xml_detail::kNotFound) return std::nullopt;
  const auto end = tag_at(bytes, text.end);
  if (!end || !end->tag.is_end || end->tag.name != name) return std::nullopt;
  const std::string_view raw = bytes.substr(at, text.end - at);
  if (text.is_literal)
    out.append(raw);
  else if (!reader.unescape_into(raw, out))
    return std::nullopt;
  return text.end + end->size;
}

// The plain item `<si><t>text</t></si>` (or with `<t xml:space="preserve">`), the form of most
// items, when `bytes` holds one whole at `at`: its raw text, and the offset past its end tag
// (0 when there is no such item there).
struct PlainItem {
  std::size_t end = 0;
  std::string_view raw_text;
  bool is_literal = false;  // see RawText
};
PlainItem plain_item(std::string_view bytes, std::size_t at) {
  constexpr std::string_view open = "<si><t", close = "</t></si>";
  constexpr std::string_view bare = ">", preserve = " xml:space=\"preserve\">";
  std::string_view rest = bytes.substr(at);
  if (!rest.starts_with(open)) return {};
  rest.remove_prefix(open.size());
  if (rest.starts_with(bare))
    rest.remove_prefix(bare.size());
  else if (rest.starts_with(preserve))
    rest.remove_prefix(preserve.size());
  else
    return {};
  const RawText text = raw_text_at(rest, 0);
  if (text.end == xml_detail::kNotFound || !rest.substr(text.end).starts_with(close)) return {};
  return PlainItem{bytes.size() - rest.size() + text.end + close.size(), rest.substr(0, text.end),
                   text.is_literal};
}

// Reads the item `<si>...</si>` at `at` of `bytes` that is no plain item, as read_string_into
// reads it from events, appending its text to `out`. Returns the offset past the item's end tag
// and whether the item has text, or nothing when it gives up (leaving `out` as it was): when the
// item is not whole in `bytes` or holds anything but tags and text (a comment, CDATA, a
// processing instruction, an item inside it, an element inside a `t`), or a reference that does
// not resolve. The events then read it, with their errors.
struct ScannedItem {
  std::size_t end;
  bool has_text;
};
std::optional<ScannedItem> scan_item(const XmlReader& reader, std::string_view bytes,
                                     std::size_t at, std::string& out) {
  constexpr std::string_view open = "<si>", item_name = "si";
  if (!bytes.substr(at).starts_with(open)) return std::nullopt;
  const std::size_t kept = out.size();
  bool rich = false;      // runs met: the item's text is every run's `t` together
  bool phonetic = false;  // inside a phonetic run, whose `t` is a reading aid, not content
  bool plain = false;     // the first `t` came before any run: it is the text, the rest is skipped
  for (std::size_t pos = at + open.size();;) {
    if (pos < bytes.size() && bytes[pos] != '<') pos = bytes.find('<', pos);  // tags mostly touch
    const auto found = pos == std::string_view::npos ? std::nullopt : tag_at(bytes, pos);
    if (!found) break;
    const Tag& tag = found->tag;
    pos += found->size;
    if (tag.name == item_name) {
      if (tag.is_end) return ScannedItem{pos, plain || rich};
      break;  // an item inside the item
    }
    if (plain) continue;
    const std::string_view local = local_name(tag.name);
    if (tag.is_end) {
      if (local == "rPh") phonetic = false;
    } else if (local == "r") {
      rich = true;
    } else if (local == "rPh") {
      phonetic = !tag.is_empty;
    } else if (local == "t" && !phonetic) {
      if (!tag.is_empty) {
        const auto after = append_text(reader, bytes, pos, tag.name, out);
        if (!after) break;
        pos = *after;
      }
      plain = !rich;
    }
  }
  out.resize(kept);
  return std::nullopt;
}

// Adds the item at `at` of `bytes` to `strings`, read without events; returns the offset past
// it, or 0 when the events must read it (`strings` then as it was). A plain item whose text
// needs no decoding goes into the table straight from the bytes.
std::size_t take_item(const XmlReader& reader, std::string_view bytes, std::size_t at,
                      SharedStrings& strings) {
  if (const PlainItem plain = plain_item(bytes, at); plain.end != 0) {
    if (plain.is_literal) {
      strings.push(plain.raw_text);
      return plain.end;
    }
    if (!reader.unescape_into(plain.raw_text, strings.buffer())) {
      strings.discard();
      return 0;
    }
    strings.commit();
    return plain.end;
  }
  const auto item = scan_item(reader, bytes, at, strings.buffer());
  if (!item) return 0;
  if (item->has_text)
    strings.commit();
  else
    strings.discard();
  return item->end;
}

}  // namespace

std::expected<void, XlsxError> read_simple_items(XmlReader& reader, SharedStrings& strings) {
  constexpr std::size_t kWant = 4096;  // enough for most items; a longer one goes by events
  for (;;) {
    auto window = reader.lookahead(kWant);
    if (!window) return std::unexpected(xml_error(std::move(window.error())));
    const std::string_view bytes = *window;
    std::size_t used = 0;
    for (;;) {
      std::size_t next = used;
      while (next < bytes.size() && xml_detail::is_space(bytes[next])) ++next;
      const std::size_t end = take_item(reader, bytes, next, strings);
      if (end == 0) break;
      used = end;
    }
    reader.advance(used);
    if (used == 0) return {};
  }
}

std::expected<void, XlsxError> read_shared_strings(XmlReader& reader, SharedStrings& strings) {
  const auto on_start = [&](const XmlEvent& e) -> std::expected<void, XlsxError> {
    const std::string_view local = local_name(e.name);
    if (local == "si") {
      auto has_text = read_string_into(reader, e.name, strings.buffer());
      if (!has_text) return std::unexpected(std::move(has_text.error()));
      if (*has_text)
        strings.commit();
      else
        strings.discard();
    } else if (local != "sst") {
      return {};
    }
    // The items that follow are read without events, as far as their markup allows.
    return read_simple_items(reader, strings);
  };
  return package::for_each_start(reader, "sst", on_start);
}

std::expected<std::optional<std::string>, XlsxError> read_string(XmlReader& reader,
                                                                 std::string_view item_name) {
  std::string text;
  auto has_text = read_string_into(reader, item_name, text);
  if (!has_text) return std::unexpected(std::move(has_text.error()));
  if (!*has_text) return std::nullopt;
  return text;
}

}  // namespace workbook_reader
