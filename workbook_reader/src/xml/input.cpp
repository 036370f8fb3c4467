// The XML reader's input side: the byte order mark and the declaration choose the encoding,
// and UTF-16 input is converted to UTF-8 chunk by chunk before it enters the window.
#include <algorithm>

#include "workbook_reader/text.h"
#include "workbook_reader/xls_encoding.h"
#include "workbook_reader/xml.h"

namespace workbook_reader {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

bool is_any_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view n) { return equals_ignoring_case(name, n); });
}

std::span<const std::byte> as_bytes(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

XmlEncoding encoding_of(ByteOrderMark mark) {
  switch (mark) {
    case ByteOrderMark::Utf8: return XmlEncoding::Utf8;
    case ByteOrderMark::Utf16Le: return XmlEncoding::Utf16Le;
    case ByteOrderMark::Utf16Be: return XmlEncoding::Utf16Be;
  }
  return XmlEncoding::Utf8;
}

}  // namespace

// Looks at the first bytes: a UTF-8 byte order mark is dropped; a UTF-16 one, or a document
// that starts "<?" in UTF-16 without one, switches the input to UTF-16 conversion.
std::expected<void, XmlError> XmlReader::detect_encoding() {
  while (head_.size() < 4) {
    auto chunk = input_.next();
    if (!chunk) return std::unexpected(XmlError(chunk.error()));
    if (chunk->kind == Chunk::Kind::End) {
      raw_input_ended_ = true;
      break;
    }
    head_.append(reinterpret_cast<const char*>(chunk->bytes.data()), chunk->bytes.size());
  }
  const std::string_view head = head_;
  if (const auto mark = sniff_byte_order_mark(head)) {
    encoding_ = encoding_of(mark->encoding);
    head_pos_ = mark->size;
  } else if (head.starts_with(std::string_view("<\0?\0", 4))) {
    encoding_ = XmlEncoding::Utf16Le;
  } else if (head.starts_with(std::string_view("\0<\0?", 4))) {
    encoding_ = XmlEncoding::Utf16Be;
  }
  return {};
}

// The next run of document bytes (UTF-8, or 8-bit for the single-byte encodings); empty at the
// end of the input.
std::expected<std::span<const std::byte>, XmlError> XmlReader::next_input() {
  const bool utf16 = encoding_ == XmlEncoding::Utf16Le || encoding_ == XmlEncoding::Utf16Be;
  for (;;) {
    std::span<const std::byte> raw;
    if (head_pos_ < head_.size()) {
      raw = as_bytes(std::string_view(head_).substr(head_pos_));
      head_pos_ = head_.size();
    } else if (!raw_input_ended_) {
      auto chunk = input_.next();
      if (!chunk) return std::unexpected(XmlError(chunk.error()));
      if (chunk->kind == Chunk::Kind::End) raw_input_ended_ = true;
      raw = chunk->bytes;
    } else if (!utf16 || (!odd_byte_ && !high_surrogate_)) {
      return std::span<const std::byte>();
    }
    if (!utf16) return raw;
    const auto converted = convert_utf16(raw, raw_input_ended_);
    if (!converted.empty() || raw_input_ended_) return converted;
  }
}

// Converts UTF-16 bytes to UTF-8, carrying half a code unit or the first half of a surrogate
// pair over to the next call; at the end of the input they become U+FFFD.
std::span<const std::byte> XmlReader::convert_utf16(std::span<const std::byte> raw, bool last) {
  units_.clear();
  if (high_surrogate_) units_ += *high_surrogate_, high_surrogate_.reset();
  const bool little = encoding_ == XmlEncoding::Utf16Le;
  auto unit = [little](std::byte first, std::byte second) {
    const auto a = std::to_integer<char16_t>(first), b = std::to_integer<char16_t>(second);
    return static_cast<char16_t>(little ? a | b << 8 : a << 8 | b);
  };
  std::size_t i = 0;
  if (odd_byte_ && !raw.empty()) units_ += unit(*odd_byte_, raw[0]), odd_byte_.reset(), i = 1;
  for (; i + 1 < raw.size(); i += 2) units_ += unit(raw[i], raw[i + 1]);
  if (i < raw.size()) odd_byte_ = raw[i];
  if (!last && !units_.empty() && units_.back() >= 0xD800 && units_.back() <= 0xDBFF) {
    high_surrogate_ = units_.back();
    units_.pop_back();
  }
  converted_ = utf16_to_utf8(units_);
  if (last && odd_byte_) append_utf8(converted_, kReplacementCharacter), odd_byte_.reset();
  return as_bytes(converted_);
}

// The XML declaration may name the encoding of an 8-bit document. A declared UTF-16 in a
// document whose bytes are not UTF-16 (no byte order mark, "<?xml" in single bytes) is a
// mislabel that some writers make; the bytes are read as UTF-8.
std::expected<void, XmlError> XmlReader::apply_declaration(const XmlEvent& event) {
  if (event.kind != XmlEventKind::ProcessingInstruction || !event.body.starts_with("xml") ||
      (event.body.size() > 3 && event.body[3] != ' ' && event.body[3] != '\t' &&
       event.body[3] != '\r' && event.body[3] != '\n'))
    return {};
  if (encoding_ == XmlEncoding::Utf16Le || encoding_ == XmlEncoding::Utf16Be) return {};
  XmlAttributes attributes(event.body.substr(3));
  while (auto attribute = attributes.next()) {
    if (!*attribute || (*attribute)->key != "encoding") continue;
    const std::string_view name = (*attribute)->value;
    // ASCII is read as the UTF-8 it is a part of: what else such a document holds is UTF-8
    // far more often than the windows-1252 that browsers take it for.
    if (is_any_of(name, {"US-ASCII", "ASCII"})) {
      encoding_ = XmlEncoding::Utf8;
      return {};
    }
    const auto charset = charset_of_label(name);
    // ISO-2022-JP shifts into pairs of bytes that may be '<' or '&': its markup cannot be read
    // from its bytes, so it is refused like an unknown label.
    if (!charset || *charset == Charset::Iso2022Jp)
      return std::unexpected(XmlError::UnsupportedEncoding{utf8_lossy(name.substr(0, 64))});
    if (*charset == Charset::Utf8 || *charset == Charset::Utf16Le || *charset == Charset::Utf16Be) {
      encoding_ = XmlEncoding::Utf8;
    } else {
      encoding_ = XmlEncoding::Legacy;
      charset_ = *charset;
    }
    return {};
  }
  return {};
}

}  // namespace workbook_reader
