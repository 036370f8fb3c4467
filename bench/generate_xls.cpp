// The legacy workbook of the whole-process benchmark: a Compound File whose workbook stream
// holds `sheets` sheets of `rows` rows of ten cells each (a number, a shared string, a boolean,
// six RK numbers in one MulRk record and a formula over the row's first cell), 500,000 cells by
// default, and one link to another workbook.
//
//   bench_generate_xls <file.xls> [sheets] [rows]
//
// Output is deterministic: the same arguments give the same bytes.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "unit/cfb_writer.h"

namespace {

using workbook_reader::test_support::Bytes;
using workbook_reader::test_support::Le;

// A record appended in place (the tests' record writer copies its stream at each record, which
// is quadratic at this size).
struct Biff {
  Bytes v;
  Biff& record(std::uint16_t type, const Bytes& data) {
    Le header;
    header.u16(type).u16(static_cast<unsigned>(data.size()));
    v.insert(v.end(), header.v.begin(), header.v.end());
    v.insert(v.end(), data.begin(), data.end());
    return *this;
  }
};

constexpr unsigned kStrings = 500;

// BIFF8, of the workbook globals (0x0005) or of a worksheet (0x0010).
Bytes bof(unsigned kind) { return Le().u16(0x0600).u16(kind).zeros(12); }
Bytes cell(unsigned row, unsigned column) { return Le().u16(row).u16(column).u16(15); }

Bytes shared_strings() {
  Le sst;
  sst.u32(kStrings).u32(kStrings);
  for (unsigned i = 0; i < kStrings; ++i) {
    const std::string text = "item " + std::to_string(i);
    sst.u16(static_cast<unsigned>(text.size())).u8(0).ascii(text);
  }
  return sst;
}

// One row: Number, LabelSst, BoolErr, MulRk of six RK values, and Formula "A{row}*2+1" with its
// cached value.
void write_row(Biff& sheet, unsigned row) {
  sheet.record(0x0203, Le().bytes(cell(row, 0)).u64(0x400921FB54442D18));  // pi
  sheet.record(0x00FD, Le().bytes(cell(row, 1)).u32(row % kStrings));
  sheet.record(0x0205, Le().bytes(cell(row, 2)).u8(row % 2).u8(0));
  Le mul_rk;
  mul_rk.u16(row).u16(3);
  for (unsigned column = 3; column < 9; ++column) mul_rk.u16(15).u32((row + column) << 2 | 2);
  sheet.record(0x00BD, mul_rk.u16(8));
  const Bytes tokens = Le().u8(0x44)
                           .u16(row)
                           .u16(0xC000)  // A{row}, relative
                           .u8(0x1E)
                           .u16(2)
                           .u8(0x05)
                           .u8(0x1E)
                           .u16(1)
                           .u8(0x03);
  sheet.record(0x0006, Le().bytes(cell(row, 9))
                           .u64(0)
                           .u16(0)
                           .u32(0)
                           .u16(static_cast<unsigned>(tokens.size()))
                           .bytes(tokens));
}

Bytes workbook_stream(unsigned sheets, unsigned rows) {
  Biff globals;
  globals.record(0x0809, bof(0x0005)).record(0x0042, Le().u16(1200));
  // Sixteen XF records of the General format: the cells use the sixteenth, as the spreadsheet
  // program's default cell format stands there.
  for (unsigned xf = 0; xf < 16; ++xf)
    globals.record(0x00E0, Le().u16(0).u16(0).u16(xf < 15 ? 0xFFF5 : 1).zeros(14));
  std::vector<std::size_t> position_at;
  for (unsigned s = 0; s < sheets; ++s) {
    const std::string name = "Sheet" + std::to_string(s + 1);
    position_at.push_back(globals.v.size() + 4);
    globals.record(0x0085,
                   Le().u32(0).u16(0).u8(static_cast<unsigned>(name.size())).u8(0).ascii(name));
  }
  const std::string link = "other.xls";
  globals.record(0x01AE, Le().u16(1).u16(static_cast<unsigned>(link.size())).u8(0).ascii(link));
  globals.record(0x00FC, shared_strings()).record(0x000A, {});
  Bytes stream = std::move(globals.v);
  for (unsigned s = 0; s < sheets; ++s) {
    const auto position = static_cast<std::uint32_t>(stream.size());
    for (unsigned b = 0; b < 4; ++b)
      stream[position_at[s] + b] = static_cast<std::byte>(position >> (8 * b) & 0xFF);
    Biff sheet{stream};
    sheet.record(0x0809, bof(0x0010)).record(0x0200, Le().u32(0).u32(rows).u16(0).u16(10).u16(0));
    for (unsigned row = 0; row < rows; ++row) write_row(sheet, row);
    sheet.record(0x000A, {});
    stream = std::move(sheet.v);
  }
  return stream;
}

unsigned count_argument(int argc, char** argv, int index, unsigned fallback) {
  if (argc <= index) return fallback;
  unsigned value = 0;
  const std::string_view text = argv[index];
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_generate_xls FILE [SHEETS] [ROWS]\n");
    return 2;
  }
  const unsigned sheets = count_argument(argc, argv, 2, 5);
  const unsigned rows = count_argument(argc, argv, 3, 10000);
  // 512-byte sectors, whose FAT sectors the header lists (up to 109 of them, 7 MB of file).
  const Bytes file =
      workbook_reader::test_support::write_cfb({{"Workbook", workbook_stream(sheets, rows)}}).bytes;
  std::FILE* out = std::fopen(argv[1], "wb");
  const bool ok = out && std::fwrite(file.data(), 1, file.size(), out) == file.size();
  if (!out || std::fclose(out) != 0 || !ok) {
    std::fprintf(stderr, "bench_generate_xls: cannot write the output\n");
    return 1;
  }
  std::printf("cells=%u\nbytes=%zu\n", sheets * rows * 10, file.size());
  return 0;
}
