// Throughput of the XML pull reader and of the shared-string step on generated workbook parts,
// in bytes of XML per second, beside zlib's inflate of the same parts (the rate at which a ZIP
// entry can feed the reader).
//
//   xml_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <charconv>
#include <cstdint>
#include <string>

#include "realistic_strings.h"
#include "workbook_reader/xml.h"
#include "xlsx/shared_strings.h"

namespace {

using workbook_reader::SpanStream;
using workbook_reader::XmlEventKind;
using workbook_reader::XmlReader;

constexpr std::size_t kPartSize = 32 << 20;
constexpr std::size_t kChunk = 64 << 10;  // what a ZIP entry hands out per call

// A worksheet part of 32 MB: rows of six cells, numbers and shared-string indexes in turn, the
// number's text and the index given by `number(row)` and `index(row)`.
template <class Number, class Index>
std::string worksheet(Number number, Index index) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
      "main\"><sheetData>";
  for (unsigned row = 1; xml.size() < kPartSize; ++row) {
    xml += "<row r=\"" + std::to_string(row) + "\" spans=\"1:6\">";
    for (char col = 'A'; col <= 'F'; ++col) {
      const std::string ref = std::string(1, col) + std::to_string(row);
      if (col % 2)
        xml += "<c r=\"" + ref + "\" s=\"1\"><v>" + number(row) + "</v></c>";
      else
        xml += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(index(row)) + "</v></c>";
    }
    xml += "</row>";
  }
  return xml + "</sheetData></worksheet>";
}

// Short numbers that repeat, indexes over a small table.
const std::string& sheet_part() {
  static const std::string part =
      worksheet([](unsigned row) { return std::to_string(row * 37 % 10007) + ".25"; },
                [](unsigned row) { return row % 5000; });
  return part;
}

// The values a computed sheet stores: full-precision doubles (the shortest text that reads back
// as the value, 15 to 17 digits), and indexes over a large table. Deflate shrinks such a part
// far less than the one above, so it inflates more slowly.
const std::string& measured_sheet_part() {
  static const std::string part = [] {
    std::uint64_t x = 88172645463325252u;
    const auto next_random = [&x] {  // xorshift64
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      return x;
    };
    const auto number = [&](unsigned) {
      const double value = static_cast<double>(next_random() >> 11) / 9007199254740992.0 * 1e4;
      char digits[32];
      return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    };
    return worksheet(number, [&](unsigned) { return next_random() % 200000; });
  }();
  return part;
}

// A shared-string part: plain items, rich-text items and escaped text.
const std::string& shared_strings_part() {
  static const std::string part = [] {
    std::string xml = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (unsigned i = 0; xml.size() < kPartSize; ++i) {
      if (i % 4 == 0)
        xml += "<si><r><rPr><b/><sz val=\"11\"/></rPr><t>Bold part " + std::to_string(i) +
               "</t></r><r><t xml:space=\"preserve\"> and plain &amp; more</t></r></si>";
      else
        xml +=
            "<si><t>Customer name number " + std::to_string(i) + " in region North-East</t></si>";
    }
    return xml + "</sst>";
  }();
  return part;
}

// A shared-string part whose items are like real workbooks' (bench/realistic_strings.h), as
// in the realistic big workbook of bench/run.sh.
const std::string& realistic_shared_strings_part() {
  static const std::string part = [] {
    std::string xml = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    quorvine_bench::RealisticStrings strings;
    while (xml.size() < kPartSize) strings.append_item(xml);
    return xml + "</sst>";
  }();
  return part;
}

void read_events(benchmark::State& state, const std::string& part, bool attributes) {
  const auto bytes = std::as_bytes(std::span(part.data(), part.size()));
  for (auto _ : state) {
    SpanStream input(bytes, kChunk);
    XmlReader reader(input);
    std::size_t count = 0;
    for (;;) {
      const auto event = reader.next();
      if (!event || event->kind == XmlEventKind::Eof) break;
      ++count;
      if (attributes && event->kind == XmlEventKind::Start)
        for (auto list = event->attributes(); auto attribute = list.next();)
          count += attribute->has_value();
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * part.size()));
}

void BM_SheetEvents(benchmark::State& state) { read_events(state, sheet_part(), false); }
void BM_SheetEventsAndAttributes(benchmark::State& state) {
  read_events(state, sheet_part(), true);
}
void BM_MeasuredSheetEvents(benchmark::State& state) {
  read_events(state, measured_sheet_part(), false);
}
void BM_SharedStringEvents(benchmark::State& state) {
  read_events(state, shared_strings_part(), false);
}

// The shared-string step's own work: every text unescaped into one buffer.
void BM_SharedStringText(benchmark::State& state) {
  const std::string& part = shared_strings_part();
  const auto bytes = std::as_bytes(std::span(part.data(), part.size()));
  std::string text;
  for (auto _ : state) {
    SpanStream input(bytes, kChunk);
    XmlReader reader(input);
    text.clear();
    for (;;) {
      const auto event = reader.next();
      if (!event || event->kind == XmlEventKind::Eof) break;
      if (event->kind == XmlEventKind::Text) (void)reader.unescape_into(event->body, text);
    }
    benchmark::DoNotOptimize(text.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * part.size()));
}

// The shared-string step of an open: every item into a shared-string table.
void shared_strings_step(benchmark::State& state, const std::string& part) {
  const auto bytes = std::as_bytes(std::span(part.data(), part.size()));
  for (auto _ : state) {
    SpanStream input(bytes, kChunk);
    XmlReader reader(input);
    workbook_reader::StringTable strings;
    if (!workbook_reader::xlsx::read_shared_strings(reader, strings))
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(strings.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * part.size()));
}
void BM_SharedStringsStep(benchmark::State& state) {
  shared_strings_step(state, shared_strings_part());
}
void BM_RealisticSharedStringsStep(benchmark::State& state) {
  shared_strings_step(state, realistic_shared_strings_part());
}

// zlib's raw inflate of a part, in bytes of output per second.
void inflate_part(benchmark::State& state, const std::string& part) {
  std::string packed(compressBound(static_cast<uLong>(part.size())), '\0');
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
  z.avail_in = static_cast<uInt>(part.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  std::string out(kChunk, '\0');
  for (auto _ : state) {
    z_stream in{};
    inflateInit2(&in, -15);
    in.next_in = reinterpret_cast<Bytef*>(packed.data());
    in.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
      in.next_out = reinterpret_cast<Bytef*>(out.data());
      in.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&in, Z_NO_FLUSH);
    }
    inflateEnd(&in);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * part.size()));
}
void BM_InflateSheet(benchmark::State& state) { inflate_part(state, sheet_part()); }
void BM_InflateMeasuredSheet(benchmark::State& state) {
  inflate_part(state, measured_sheet_part());
}
void BM_InflateSharedStrings(benchmark::State& state) {
  inflate_part(state, shared_strings_part());
}
void BM_InflateRealisticSharedStrings(benchmark::State& state) {
  inflate_part(state, realistic_shared_strings_part());
}

BENCHMARK(BM_SheetEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetEventsAndAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasuredSheetEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedStringEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedStringText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedStringsStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealisticSharedStringsStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateMeasuredSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateSharedStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateRealisticSharedStrings)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
