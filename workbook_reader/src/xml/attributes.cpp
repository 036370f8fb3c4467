// Walking a start tag's attributes: key, '=', quoted value, with recovery after each syntax
// error so that callers that tolerate a malformed attribute can go on to the next one.
#include <algorithm>
#include <bit>

#include "text/same_text.h"
#include "workbook_reader/text.h"
#include "workbook_reader/xml.h"
#include "xml/byte_scan.h"
#include "xml/char_class.h"

namespace workbook_reader {
namespace {

using xml_detail::find_first;
using xml_detail::is_space;
using xml_detail::kNotFound;

// Offset of the first `quote` at or after `from`, or kNotFound. Most values are a few bytes
// long: scanning them sixteen bytes at a time beats a call to memchr.
std::size_t find_quote(std::string_view text, std::size_t from, char quote) {
  return quote == '"' ? find_first<false, '"'>(text, from) : find_first<false, '\''>(text, from);
}

// The scans below take the text and a position by value and return the new position: kept in
// locals, the position stays in a register, where a member would be stored back at every byte
// (the compiler cannot tell the text's bytes from the walker's own).

// Offset of the first byte at or after `from` that is no whitespace, or the text's size.
std::size_t skip_space(std::string_view text, std::size_t from) {
  while (from < text.size() && is_space(text[from])) ++from;
  return from;
}

// Offset of the first byte at or after `from` that ends a key or makes it malformed
// (whitespace, '=', a quote), or the text's size.
std::size_t find_key_stop(std::string_view text, std::size_t from) {
#ifdef __SSE2__
  // Sixteen bytes at a time: the bytes up to 0x20 (whitespace among them), '=' and the quotes
  // are found with four comparisons, and the first of them that is a stop ends the key.
  for (; text.size() - from >= 16; from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x20)), block);
    const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('=')),
                                       _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                                    _mm_cmpeq_epi8(block, _mm_set1_epi8('\''))));
    for (auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, marks)));
         found != 0; found &= found - 1) {
      const std::size_t at = from + static_cast<unsigned>(std::countr_zero(found));
      if (xml_detail::kKeyStop[static_cast<unsigned char>(text[at])]) return at;
    }
  }
#endif
  while (from < text.size() && !xml_detail::kKeyStop[static_cast<unsigned char>(text[from])])
    ++from;
  return from;
}

// Keys are carried by errors for the message; a runaway key is cut.
std::string key_for_error(std::string_view key) { return utf8_lossy(key.substr(0, 64)); }

}  // namespace

// Records `key` and tells whether the tag had it already. The first keys are searched in
// place, inline in the walk, which meets them in every tag; a tag with very many attributes
// moves them into a hash set, so a hostile tag with millions of attributes costs linear time,
// not quadratic.
[[gnu::always_inline]] inline bool XmlAttributes::seen_before(std::string_view key) {
  if (seen_count_ == std::size(seen_)) return seen_in_set(key);
  for (std::size_t i = 0; i < seen_count_; ++i)
    if (same_text(text_.substr(seen_[i].offset, seen_[i].size), key)) return true;
  // Tags are bounded by the reader's token limit, far below 4 GiB.
  seen_[seen_count_++] = {static_cast<std::uint32_t>(key.data() - text_.data()),
                          static_cast<std::uint32_t>(key.size())};
  return false;
}

bool XmlAttributes::seen_in_set(std::string_view key) {
  if (!more_seen_) {
    more_seen_ = std::make_unique<std::unordered_set<std::string_view>>();
    for (const KeyAt& at : seen_) more_seen_->insert(text_.substr(at.offset, at.size));
  }
  return !more_seen_->insert(key).second;
}

std::optional<std::expected<XmlAttribute, XmlError>> XmlAttributes::next() {
  pos_ = skip_space(text_, pos_);
  if (pos_ == text_.size()) return std::nullopt;

  const std::size_t key_start = pos_;
  bool quote_in_key = false;
  for (;; ++pos_) {
    pos_ = find_key_stop(text_, pos_);
    if (pos_ == text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) break;
    quote_in_key = true;  // a quote does not end the key: it makes it malformed
  }
  const std::string_view key = text_.substr(key_start, pos_ - key_start);
  pos_ = skip_space(text_, pos_);
  if (pos_ == text_.size() || text_[pos_] != '=') {
    if (quote_in_key) return std::unexpected(XmlError::QuoteInKey{});
    return std::unexpected(XmlError::ExpectedEq{key_for_error(key)});
  }
  pos_ = skip_space(text_, pos_ + 1);

  const char quote = pos_ < text_.size() ? text_[pos_] : '\0';
  if (quote != '"' && quote != '\'') {
    while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
    if (quote_in_key) return std::unexpected(XmlError::QuoteInKey{});
    return std::unexpected(XmlError::UnquotedValue{key_for_error(key)});
  }
  const std::size_t close = find_quote(text_, pos_ + 1, quote);
  if (close == kNotFound) {
    pos_ = text_.size();
    return std::unexpected(XmlError::UnclosedValue{key_for_error(key)});
  }
  const std::string_view value = text_.substr(pos_ + 1, close - pos_ - 1);
  pos_ = close + 1;
  // A key with a quote is reported once its value has been passed, so the walk resumes at the
  // next attribute.
  if (quote_in_key) return std::unexpected(XmlError::QuoteInKey{});
  if (seen_before(key)) return std::unexpected(XmlError::DuplicateKey{key_for_error(key)});
  return XmlAttribute{key, value};
}

}  // namespace workbook_reader
