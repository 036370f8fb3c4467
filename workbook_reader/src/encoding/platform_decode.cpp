#include "encoding/platform_decode.h"

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "workbook_reader/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace workbook_reader {
namespace {

// Each legacy charset's name for iconv and its Windows code page. Where the two platforms'
// converters differ in coverage, the names pick the superset that spreadsheet programs write:
// Shift_JIS as Windows-31J (932), EUC-KR as Unified Hangul (949), Big5 with HKSCS.
struct Converter {
  Charset charset;
  const char* iconv_name;
  unsigned windows_codepage;
};

constexpr Converter kConverters[] = {
    {Charset::Ibm866, "IBM866", 866},
    {Charset::Windows874, "WINDOWS-874", 874},
    {Charset::ShiftJis, "CP932", 932},
    {Charset::Gbk, "CP936", 936},
    {Charset::EucKr, "CP949", 949},
    {Charset::Big5, "BIG5-HKSCS", 950},
    {Charset::Windows1250, "CP1250", 1250},
    {Charset::Windows1251, "CP1251", 1251},
    {Charset::Windows1252, "CP1252", 1252},
    {Charset::Windows1253, "CP1253", 1253},
    {Charset::Windows1254, "CP1254", 1254},
    {Charset::Windows1255, "CP1255", 1255},
    {Charset::Windows1256, "CP1256", 1256},
    {Charset::Windows1257, "CP1257", 1257},
    {Charset::Windows1258, "CP1258", 1258},
    {Charset::Macintosh, "MACINTOSH", 10000},
    {Charset::XMacCyrillic, "MS-MAC-CYRILLIC", 10007},
    {Charset::Koi8R, "KOI8-R", 20866},
    {Charset::EucJp, "EUC-JP", 20932},
    {Charset::Koi8U, "KOI8-U", 21866},
    {Charset::Iso8859_2, "ISO-8859-2", 28592},
    {Charset::Iso8859_3, "ISO-8859-3", 28593},
    {Charset::Iso8859_4, "ISO-8859-4", 28594},
    {Charset::Iso8859_5, "ISO-8859-5", 28595},
    {Charset::Iso8859_6, "ISO-8859-6", 28596},
    {Charset::Iso8859_7, "ISO-8859-7", 28597},
    {Charset::Iso8859_8, "ISO-8859-8", 28598},
    {Charset::Iso8859_8I, "ISO-8859-8", 38598},  // the same characters in logical order
    {Charset::Iso8859_13, "ISO-8859-13", 28603},
    {Charset::Iso8859_15, "ISO-8859-15", 28605},
    {Charset::Iso2022Jp, "ISO-2022-JP", 50220},
    {Charset::Gb18030, "GB18030", 54936},
};

const Converter* find_converter(Charset charset) {
  for (const auto& c : kConverters)
    if (c.charset == charset) return &c;
  return nullptr;
}

#ifdef _WIN32

// MultiByteToWideChar refuses MB_ERR_INVALID_CHARS for the ISO-2022 code pages.
bool takes_error_flag(unsigned codepage) { return codepage < 50220 || codepage > 50229; }

// Decodes with the code page's own replacement turned off: a failure means malformed input.
std::optional<std::u16string> to_wide(unsigned codepage, std::span<const std::byte> bytes) {
  const auto* in = reinterpret_cast<const char*>(bytes.data());
  const int in_len = static_cast<int>(bytes.size());
  const DWORD flags = takes_error_flag(codepage) ? MB_ERR_INVALID_CHARS : 0;
  const int wide_len = MultiByteToWideChar(codepage, flags, in, in_len, nullptr, 0);
  if (wide_len <= 0) return std::nullopt;
  std::u16string wide(static_cast<std::size_t>(wide_len), u'\0');
  MultiByteToWideChar(codepage, flags, in, in_len, reinterpret_cast<wchar_t*>(wide.data()),
                      wide_len);
  return wide;
}

// Malformed input: characters one at a time (up to four bytes each), U+FFFD for a byte that
// starts none, so that every platform marks bad bytes the same way.
void convert_each(unsigned codepage, std::span<const std::byte> bytes, std::string& out) {
  while (!bytes.empty()) {
    std::size_t length = 1;
    std::optional<std::u16string> wide;
    for (; length <= std::min<std::size_t>(4, bytes.size()) && !wide; ++length)
      wide = to_wide(codepage, bytes.first(length));
    if (wide) {
      out += utf16_to_utf8(*wide);
      bytes = bytes.subspan(length - 1);
    } else {
      append_utf8(out, kReplacementCharacter);
      bytes = bytes.subspan(1);
    }
  }
}

// ISO-2022-JP where the system lacks code page 50220 (Wine): its JIS X 0208 pairs are EUC-JP
// pairs without the high bits, so the text is rewritten as EUC-JP for code page 20932.
std::vector<std::byte> iso2022jp_as_eucjp(std::span<const std::byte> bytes) {
  enum class Mode { Ascii, Jis0208, Katakana } mode = Mode::Ascii;
  std::vector<std::byte> euc;
  auto at = [&](std::size_t i) { return std::to_integer<unsigned>(bytes[i]); };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (at(i) == 0x1B && bytes.size() - i >= 3) {
      const unsigned a = at(i + 1), b = at(i + 2);
      if (a == '(' && (b == 'B' || b == 'J'))
        mode = Mode::Ascii, i += 2;
      else if (a == '$' && (b == '@' || b == 'B'))
        mode = Mode::Jis0208, i += 2;
      else if (a == '(' && b == 'I')
        mode = Mode::Katakana, i += 2;
      else
        euc.push_back(bytes[i]);
      continue;
    }
    if (mode == Mode::Katakana && at(i) >= 0x21 && at(i) <= 0x5F) {
      euc.push_back(std::byte{0x8E});  // EUC-JP's single shift for half-width katakana
      euc.push_back(static_cast<std::byte>(at(i) | 0x80));
    } else if (mode == Mode::Jis0208 && at(i) >= 0x21 && at(i) <= 0x7E) {
      euc.push_back(static_cast<std::byte>(at(i) | 0x80));
    } else {
      euc.push_back(bytes[i]);
    }
  }
  return euc;
}

// Where a code page is missing from the system, the nearest one it has.
unsigned available_codepage(unsigned codepage) {
  if (IsValidCodePage(codepage)) return codepage;
  switch (codepage) {
    case 38598: return 28598;  // ISO-8859-8-I: the same characters as ISO-8859-8
    case 54936: return 936;    // GB18030 without its four-byte sequences
    default: return codepage;
  }
}

void convert(const Converter& converter, std::span<const std::byte> bytes, std::string& out) {
  unsigned codepage = available_codepage(converter.windows_codepage);
  std::vector<std::byte> rewritten;
  if (codepage == 50220 && !IsValidCodePage(codepage)) {
    rewritten = iso2022jp_as_eucjp(bytes);
    bytes = rewritten;
    codepage = 20932;
  }
  // Records are small; a text beyond INT_MAX bytes is decoded in pieces.
  while (!bytes.empty()) {
    const auto piece = bytes.first(std::min<std::size_t>(bytes.size(), INT_MAX / 2));
    bytes = bytes.subspan(piece.size());
    if (auto wide = to_wide(codepage, piece))
      out += utf16_to_utf8(*wide);
    else
      convert_each(codepage, piece, out);
  }
}

#else

// One converter per charset and thread, opened on first use: opening one costs far more than
// a record's text.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto handle : handles_)
      if (handle != kUnopened && handle != kFailed) iconv_close(handle);
  }
  iconv_t get(const Converter& converter) {
    auto& handle = handles_[static_cast<std::size_t>(converter.charset)];
    if (handle == kUnopened) {
      handle = iconv_open("UTF-8", converter.iconv_name);
      if (handle == kFailed) return kFailed;
    }
    iconv(handle, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    return handle;
  }
  static inline const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);

 private:
  static inline const iconv_t kUnopened = nullptr;
  std::array<iconv_t, static_cast<std::size_t>(Charset::Gb18030) + 1> handles_{};
};

void convert(const Converter& converter, std::span<const std::byte> bytes, std::string& out) {
  thread_local IconvCache cache;
  iconv_t handle = cache.get(converter);
  if (handle == IconvCache::kFailed) {
    if (!bytes.empty()) append_utf8(out, kReplacementCharacter);
    return;
  }
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  std::size_t in_left = bytes.size();
  char buffer[1024];
  // Then a null input flushes what a stateful converter holds back: a pending shift sequence,
  // or a base character that CP1255 and CP1258 keep until they know no accent follows.
  for (bool flushed = false; !flushed;) {
    char* next = buffer;
    std::size_t out_left = sizeof buffer;
    const bool flushing = in_left == 0;
    const std::size_t result = flushing ? iconv(handle, nullptr, nullptr, &next, &out_left)
                                        : iconv(handle, &in, &in_left, &next, &out_left);
    const int error = errno;
    out.append(buffer, static_cast<std::size_t>(next - buffer));
    if (result != static_cast<std::size_t>(-1)) {
      flushed = flushing;
      continue;
    }
    if (error == E2BIG) continue;
    append_utf8(out, kReplacementCharacter);
    if (flushing) break;
    if (error == EILSEQ && in_left > 0) {
      ++in, --in_left;
    } else {
      in_left = 0;  // EINVAL: the input ends inside a character
    }
  }
}

#endif

}  // namespace

void platform_decode(Charset charset, std::span<const std::byte> bytes, std::string& out) {
  const Converter* converter = find_converter(charset);
  if (converter == nullptr) {
    if (!bytes.empty()) append_utf8(out, kReplacementCharacter);
    return;
  }
  convert(*converter, bytes, out);
}

}  // namespace workbook_reader
