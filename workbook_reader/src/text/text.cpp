#include "workbook_reader/text.h"

#include <bit>
#include <cstring>
#include <optional>

namespace workbook_reader {
namespace {

// Decodes one UTF-8 sequence at `pos`; returns the code point and advances `pos`, or nothing
// (with `pos` advanced past the maximal ill-formed prefix, at least one byte).
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0Fu;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07u;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return std::nullopt;
  }
  ++pos;
  for (std::size_t i = 1; i < length; ++i) {
    if (pos >= s.size()) return std::nullopt;
    const unsigned char c = byte(pos);
    if (c < lo || c > hi) return std::nullopt;
    lo = 0x80, hi = 0xBF;
    cp = (cp << 6) | (c & 0x3Fu);
    ++pos;
  }
  return cp;
}

// The offset of the first byte at or after `pos` that is not ASCII, or the size: eight bytes
// at a time, as most text is ASCII.
std::size_t past_ascii(std::string_view s, std::size_t pos) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  for (; s.size() - pos >= 8; pos += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + pos, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) ++pos;
  return pos;
}

// Whether the (up to) four bytes of `w`, little-endian from a sequence's lead byte, start with
// a well-formed two-, three- or four-byte sequence: the byte patterns, then the lead bytes and
// second bytes that would make an overlong form, a surrogate or a value past U+10FFFF.
bool is_two_byte(std::uint32_t w) { return (w & 0xC0E0) == 0x80C0 && (w & 0x1E) != 0; }
bool is_three_byte(std::uint32_t w) {
  const std::uint32_t low_lead_and_second_bit5 = w & 0x200F;  // E0 needs A0.., ED ..9F
  return (w & 0xC0C0F0) == 0x8080E0 && low_lead_and_second_bit5 != 0 &&
         low_lead_and_second_bit5 != 0x200D;
}
bool is_four_byte(std::uint32_t w) {
  const std::uint32_t lead = w & 0x07, second_bits = w >> 12 & 0x03;  // F0 needs 90.., F4 ..8F
  return (w & 0xC0C0C0F8) == 0x808080F0 && lead <= 4 && (lead != 0 || second_bits != 0) &&
         (lead != 4 || second_bits == 0);
}

// The four bytes at `pos` as a little-endian word; past the end of the text they are zero,
// which no pattern accepts as a continuation byte.
std::uint32_t sequence_word(std::string_view s, std::size_t pos) {
  std::uint32_t w = 0;
  if (s.size() - pos >= 4) {
    std::memcpy(&w, s.data() + pos, sizeof w);
    return std::endian::native == std::endian::little ? w : std::byteswap(w);
  }
  for (std::size_t i = 0; pos + i < s.size(); ++i)
    w |= std::uint32_t{static_cast<unsigned char>(s[pos + i])} << (8 * i);
  return w;
}

// The offset past the well-formed UTF-8 that starts at `pos`. Sequences are checked whole as
// bit patterns of a word, without decoding their code points, and ASCII runs are passed eight
// bytes at a time: text in most scripts other than Latin is all multi-byte, and this is most
// of reading it.
std::size_t past_well_formed(std::string_view s, std::size_t pos) {
  while (pos < s.size()) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (lead < 0x80) {
      pos = past_ascii(s, pos + 1);
      continue;
    }
    const std::uint32_t w = sequence_word(s, pos);
    if (is_three_byte(w))
      pos += 3;
    else if (is_two_byte(w))
      pos += 2;
    else if (is_four_byte(w))
      pos += 4;
    else
      break;
  }
  return pos;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return past_well_formed(bytes, 0) == bytes.size(); }

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  append_utf8_lossy(out, bytes);
  return out;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  std::size_t kept = 0;  // bytes before this are appended already
  for (std::size_t pos = 0; (pos = past_well_formed(bytes, pos)) < bytes.size(); kept = pos) {
    out.append(bytes.substr(kept, pos - kept));
    append_utf8(out, kReplacementCharacter);
    next_code_point(bytes, pos);  // fails, passing the maximal ill-formed part
  }
  out.append(bytes.substr(kept));
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      ++i;
    }
    append_utf8(out, unit);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = next_code_point(text, pos).value_or(kReplacementCharacter);
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::optional<SniffedMark> sniff_byte_order_mark(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return SniffedMark{ByteOrderMark::Utf8, 3};
  if (bytes.starts_with("\xFF\xFE")) return SniffedMark{ByteOrderMark::Utf16Le, 2};
  if (bytes.starts_with("\xFE\xFF")) return SniffedMark{ByteOrderMark::Utf16Be, 2};
  return std::nullopt;
}

std::string percent_decode_utf8(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return is_valid_utf8(out) ? out : std::string(text);
}

}  // namespace workbook_reader
