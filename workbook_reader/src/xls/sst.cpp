#include "xls/sst.h"

#include <algorithm>
#include <cstdint>

#include "xls/biff_format.h"

namespace workbook_reader::biff {
namespace {

const std::string kRichString = "rick extended string";

WidthMode width_of(std::uint8_t flags) {
  return (flags & kHighByte) != 0 ? WidthMode::TwoByte : WidthMode::OneByte;
}

// The characters of a rich extended string: where they run past a fragment, the next
// fragment starts with a flag byte that sets the width of the rest.
std::expected<std::string, XlsError> read_characters(FragmentCursor& in, std::size_t cch,
                                                     std::uint8_t flags,
                                                     const XlsEncoding& encoding) {
  std::string text;
  WidthMode width = width_of(flags);
  for (;;) {
    const auto taken = encoding.decode_to(in.fragment_rest(), cch, text, width);
    in.skip(taken.bytes);
    cch -= taken.chars;
    if (cch == 0) return text;
    // A fragment that is missing or empty where a flag byte must stand ends the stream.
    if (!in.next_fragment() || in.fragment_rest().empty())
      return std::unexpected(XlsError::EoStream{"dbcs"});
    width = width_of(in.u8());
  }
}

// The phonetic block (ExtRst) is passed over by the size the string declares for it (cbExtRst),
// not by the size its own counts give: Excel for Mac declares blocks two bytes longer than
// their counts, and stepping by the counts would read the rest as the next strings. Fragment
// starts carry no flag byte here. A block declared past the end of the table ends at it.
void skip_phonetic_block(FragmentCursor& in, std::int32_t declared_size) {
  if (declared_size <= 0) return;
  in.skip(std::min(static_cast<std::size_t>(declared_size), in.remaining()));
}

// One rich extended string. Its header (count, flags, run count, phonetic size) must stand
// whole in one fragment, as the format writes it; a header cut short fails with `Len`.
std::expected<std::string, XlsError> read_rich_string(FragmentCursor& in,
                                                      const XlsEncoding& encoding) {
  if (in.fragment_rest().empty() && !in.next_fragment())
    return std::unexpected(XlsError::Len{kRichString, 3, 0});
  const std::size_t available = in.fragment_rest().size();
  if (available < 3) return std::unexpected(XlsError::Len{kRichString, 3, available});
  const std::size_t cch = in.u16le();
  const std::uint8_t flags = in.u8();
  const std::size_t header =
      std::size_t{3} + ((flags & kRichSt) != 0 ? 2u : 0u) + ((flags & kExtSt) != 0 ? 4u : 0u);
  if (available < header) return std::unexpected(XlsError::Len{kRichString, header, available});
  const std::size_t runs = (flags & kRichSt) != 0 ? in.u16le() : 0;
  const std::int32_t ext_size = (flags & kExtSt) != 0 ? in.i32le() : 0;

  auto text = read_characters(in, cch, flags, encoding);
  if (!text) return text;
  in.skip(kFormatRunSize * runs);
  if (in.failed()) return std::unexpected(XlsError::ContinueRecordTooShort{});
  skip_phonetic_block(in, ext_size);
  return text;
}

}  // namespace

std::expected<std::vector<std::string>, XlsError> read_sst(const Record& record,
                                                           const XlsEncoding& encoding) {
  if (record.data.size() < 8) return std::unexpected(XlsError::Len{"sst", 8, record.data.size()});
  FragmentCursor in(record);
  in.skip(4);  // the total string count; the unique count follows
  const std::int32_t count = in.i32le();
  std::vector<std::string> strings;
  // Every string takes at least 3 bytes: a count promising millions reserves nothing more.
  strings.reserve(
      std::min<std::size_t>(count > 0 ? static_cast<std::size_t>(count) : 0, in.remaining() / 3));
  for (std::int32_t i = 0; i < count; ++i) {
    auto text = read_rich_string(in, encoding);
    if (!text) return std::unexpected(text.error());
    strings.push_back(std::move(*text));
  }
  return strings;
}

}  // namespace workbook_reader::biff
