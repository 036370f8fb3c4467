// Decoding raw document bytes to UTF-8 and resolving entity and character references.
#include <cstdint>
#include <span>

#include "workbook_reader/text.h"
#include "workbook_reader/xls_encoding.h"
#include "workbook_reader/xml.h"
#include "xml/byte_scan.h"

namespace workbook_reader {
namespace {

void append_decoded(std::string_view raw, XmlEncoding encoding, Charset charset, std::string& out) {
  switch (encoding) {
    case XmlEncoding::Utf8:
    case XmlEncoding::Utf16Le:  // converted to UTF-8 on the way in
    case XmlEncoding::Utf16Be:
      // A stray byte that is not UTF-8 becomes U+FFFD rather than failing the whole part: one
      // damaged name should not hide the rest of a workbook.
      if (xml_detail::find_first<true>(raw, 0) == xml_detail::kNotFound)
        out.append(raw);
      else
        append_utf8_lossy(out, raw);
      return;
    case XmlEncoding::Legacy:
      decode_charset(charset, std::as_bytes(std::span(raw.data(), raw.size())), out);
      return;
  }
}

// Appends the text of `raw` before its first reference, decoded, and returns where the
// reference starts (kNotFound when there is none: all of `raw` is appended). In UTF-8 one search
// finds both the reference and the first byte that needs checking, and the ASCII before the
// reference is appended as it stands, as it is in most text.
std::size_t append_to_reference(std::string_view raw, XmlEncoding encoding, Charset charset,
                                std::string& out) {
  if (encoding != XmlEncoding::Legacy) {
    std::size_t amp = xml_detail::find_first<true, '&'>(raw, 0);
    if (amp == xml_detail::kNotFound || raw[amp] == '&') {
      out.append(raw.substr(0, amp));
      return amp;
    }
    amp = xml_detail::find_first<false, '&'>(raw, amp);
    append_utf8_lossy(out, raw.substr(0, amp));
    return amp;
  }
  const std::size_t amp = xml_detail::find_first<false, '&'>(raw, 0);
  append_decoded(raw.substr(0, amp), encoding, charset, out);
  return amp;
}

std::expected<char32_t, XmlError> character_reference(std::string_view name) {
  const bool hex = name.size() > 1 && name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  char32_t value = 0;
  bool valid = !digits.empty();
  for (const char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit < 0 || value > 0x10FFFF) {
      valid = false;
      break;
    }
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
  }
  if (!valid || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return std::unexpected(XmlError::InvalidCharRef{"&" + utf8_lossy(name.substr(0, 64)) + ";"});
  return value;
}

// The replacement of the reference "&name;".
std::expected<void, XmlError> append_reference(std::string_view name, std::string& out) {
  if (name == "lt")
    out += '<';
  else if (name == "gt")
    out += '>';
  else if (name == "amp")
    out += '&';
  else if (name == "apos")
    out += '\'';
  else if (name == "quot")
    out += '"';
  else if (name.starts_with('#')) {
    auto value = character_reference(name);
    if (!value) return std::unexpected(value.error());
    append_utf8(out, *value);
  } else {
    return std::unexpected(XmlError::UnrecognizedEntity{utf8_lossy(name.substr(0, 64))});
  }
  return {};
}

}  // namespace

std::string XmlReader::decode(std::string_view raw) const {
  std::string out;
  append_decoded(raw, encoding_, charset_, out);
  return out;
}

std::expected<std::string, XmlError> XmlReader::unescape(std::string_view raw) const {
  std::string out;
  if (auto done = unescape_into(raw, out); !done) return std::unexpected(done.error());
  return out;
}

std::expected<void, XmlError> XmlReader::unescape_into(std::string_view raw,
                                                       std::string& out) const {
  for (;;) {
    const std::size_t amp = append_to_reference(raw, encoding_, charset_, out);
    if (amp == xml_detail::kNotFound) return {};
    const std::size_t semicolon = xml_detail::find_first<false, ';'>(raw, amp + 1);
    if (semicolon == xml_detail::kNotFound) return std::unexpected(XmlError::UnterminatedEntity{});
    if (auto ref = append_reference(raw.substr(amp + 1, semicolon - amp - 1), out); !ref)
      return ref;
    raw.remove_prefix(semicolon + 1);
  }
}

}  // namespace workbook_reader
