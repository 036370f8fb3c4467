// Builds the record parts of binary workbooks in memory for tests: records with their
// variable-length type and size, wide strings, and the records the reader interprets.
//
//   auto part = xlsb_workbook_part(xlsb_sheet("rId1", "Sheet1"));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace workbook_reader::test_support {

inline std::string u32_bytes(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

// A wide string: the count of UTF-16 units, then the units (ASCII text here).
inline std::string wide(std::string_view ascii) {
  std::string out = u32_bytes(static_cast<std::uint32_t>(ascii.size()));
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

// A record of `type` with `body`, type and size in their 7-bits-per-byte forms.
inline std::string xlsb_record(std::uint16_t type, const std::string& body = "") {
  std::string out;
  out += static_cast<char>(type < 0x80 ? type : (type & 0x7F) | 0x80);
  if (type >= 0x80) out += static_cast<char>(type >> 7);
  std::size_t size = body.size();
  do {
    const auto low = static_cast<char>(size & 0x7F);
    size >>= 7;
    out += static_cast<char>(size > 0 ? low | 0x80 : low);
  } while (size > 0);
  return out + body;
}

// A sheet record: state and tab id, the relationship id, the name.
inline std::string xlsb_sheet(std::string_view rel_id, std::string_view name) {
  return xlsb_record(0x009C, std::string(8, '\0') + wide(rel_id) + wide(name));
}

// A defined name: flags, shortcut and scope, the name, the formula's tokens.
inline std::string xlsb_name(std::string_view name, const std::string& tokens = "") {
  return xlsb_record(0x0027, std::string(9, '\0') + wide(name) +
                                 u32_bytes(static_cast<std::uint32_t>(tokens.size())) + tokens);
}

// A workbook part as Excel lays it down: book start, file version, properties, book views, the
// sheet list, then `after_sheets` (names, tables) and `end`, the book's end by default.
inline std::string xlsb_workbook_part(const std::string& sheets,
                                      const std::string& after_sheets = "",
                                      const std::string& end = xlsb_record(0x0084)) {
  return xlsb_record(0x0083) + xlsb_record(0x0080, std::string(10, 'v')) +
         xlsb_record(0x0099, std::string(12, '\0')) + xlsb_record(0x0087) +
         xlsb_record(0x009E, std::string(29, '\0')) + xlsb_record(0x0088) + xlsb_record(0x008F) +
         sheets + xlsb_record(0x0090) + after_sheets + end;
}

// A shared-string part: its start with `count`, one item per text, its end.
inline std::string xlsb_shared_strings(std::uint32_t count, const std::vector<std::string>& texts) {
  std::string part = xlsb_record(0x009F, u32_bytes(count) + u32_bytes(count));
  for (const std::string& text : texts)
    part += xlsb_record(0x0013, std::string(1, '\0') + wide(text));
  return part + xlsb_record(0x00A0);
}

}  // namespace workbook_reader::test_support
