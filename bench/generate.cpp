// Inputs of the whole-process benchmarks, written as .xlsx packages (ZIP, deflate via zlib):
//
//   bench_generate big <file.xlsx> [strings]  one workbook whose shared-string part holds
//                                             `strings` distinct items (2,000,000 by default:
//                                             plain, rich-text runs, entities, character
//                                             references, non-ASCII text) and one external link;
//                                             prints the part's size and its text's UTF-8 size
//   bench_generate realistic <file.xlsx> [strings]
//                                             the same, with items that compress like real
//                                             workbooks' (bench/realistic_strings.h)
//   bench_generate big-binary <file.xlsb> [strings]
//                                             one binary workbook whose shared-string part
//                                             holds `strings` of the realistic items (rich
//                                             text with its runs), one sheet and a few defined
//                                             names; prints the part's size and its text's
//                                             UTF-8 size
//   bench_generate share <folder> [files]     `files` small workbooks (2,000 by default) in
//                                             nested folders, 0 to 5 relative links each
//   bench_generate chain <folder> <files>     wb00000.xlsx links to wb00001.xlsx, and so on
//   bench_generate fan <folder> <files> <target>
//                                             `files` workbooks (fan00000.xlsx, ...) that each
//                                             link to the text `target`, each modified later
//                                             than the one before and than anything older
//   bench_generate flat <folder> <files> <folders>
//                                             `files` small workbooks spread over `folders`
//                                             folders side by side, 0 to 5 relative links each
//                                             to files of the same share
//   bench_generate ods <file.ods> [cells]     one OpenDocument spreadsheet of five tables
//                                             holding `cells` non-empty cells (500,000 by
//                                             default) as LibreOffice writes them: numbers,
//                                             texts, formulas, dates, booleans, a gap of
//                                             repeated empty cells in every row, the empty
//                                             cells repeated to the last column and the empty
//                                             rows to the last row; prints the content part's
//                                             size
//
// Output is deterministic: the same arguments give the same bytes.
#include <zlib.h>

#include <array>
#include <charconv>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "realistic_strings.h"

namespace {

namespace fs = std::filesystem;

// Text built from pieces: strings and decimal numbers.
void append(std::string& out, std::string_view text) { out += text; }
template <std::integral Number>
void append(std::string& out, Number n) {
  out += std::to_string(n);
}
template <class... Pieces>
std::string cat(const Pieces&... pieces) {
  std::string out;
  (append(out, pieces), ...);
  return out;
}
std::string padded(std::size_t n, std::size_t width) {
  std::string digits = std::to_string(n);
  return std::string(digits.size() < width ? width - digits.size() : 0, '0') + digits;
}

// --- ZIP writer: local headers, raw deflate data, central directory (APPNOTE 4.3) --------

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

class ZipWriter {
 public:
  // Starts an entry; its data is given by write() calls, then end_entry().
  void begin_entry(std::string name) {
    entry_ = Entry{std::move(name), 0, 0, 0, 0};
    deflated_.clear();
    stream_ = z_stream{};
    deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  }

  void write(std::string_view data) {
    entry_.crc = crc32(entry_.crc, reinterpret_cast<const Bytef*>(data.data()),
                       static_cast<uInt>(data.size()));
    entry_.size += data.size();
    pump(data, Z_NO_FLUSH);
  }

  void end_entry() {
    pump({}, Z_FINISH);
    deflateEnd(&stream_);
    entry_.compressed = deflated_.size();
    entry_.offset = out_.size();
    out_ += local_header(entry_);
    out_ += deflated_;
    entries_.push_back(entry_);
  }

  void add(std::string name, std::string_view data) {
    begin_entry(std::move(name));
    write(data);
    end_entry();
  }

  // The whole archive: entries, central directory, end record.
  std::string finish() {
    const std::size_t directory = out_.size();
    for (const Entry& e : entries_) out_ += central_header(e);
    const std::size_t directory_size = out_.size() - directory;
    put32(out_, 0x06054B50);
    put16(out_, 0);
    put16(out_, 0);
    put16(out_, static_cast<std::uint32_t>(entries_.size()));
    put16(out_, static_cast<std::uint32_t>(entries_.size()));
    put32(out_, static_cast<std::uint32_t>(directory_size));
    put32(out_, static_cast<std::uint32_t>(directory));
    put16(out_, 0);
    return std::move(out_);
  }

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc;
    std::uint64_t size, compressed, offset;
  };

  void pump(std::string_view data, int flush) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    std::array<char, 1 << 16> chunk;
    do {
      stream_.next_out = reinterpret_cast<Bytef*>(chunk.data());
      stream_.avail_out = chunk.size();
      deflate(&stream_, flush);
      deflated_.append(chunk.data(), chunk.size() - stream_.avail_out);
    } while (stream_.avail_out == 0);
  }

  static void common_fields(std::string& out, const Entry& e) {
    put16(out, 20);    // version needed
    put16(out, 0);     // flags
    put16(out, 8);     // deflate
    put16(out, 0);     // time
    put16(out, 0x21);  // date: 1980-01-01
    put32(out, e.crc);
    put32(out, static_cast<std::uint32_t>(e.compressed));
    put32(out, static_cast<std::uint32_t>(e.size));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);  // extra field length
  }
  static std::string local_header(const Entry& e) {
    std::string out;
    put32(out, 0x04034B50);
    common_fields(out, e);
    return out + e.name;
  }
  static std::string central_header(const Entry& e) {
    std::string out;
    put32(out, 0x02014B50);
    put16(out, 20);  // version made by
    common_fields(out, e);
    put16(out, 0);  // comment length
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, static_cast<std::uint32_t>(e.offset));
    return out + e.name;
  }

  Entry entry_{};
  z_stream stream_{};
  std::string deflated_;
  std::string out_;
  std::vector<Entry> entries_;
};

// --- Workbook parts ---------------------------------------------------------------------------

constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRel =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kType = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

std::string content_types(std::size_t links) {
  std::string xml =
      cat(kHeader, "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">",
          "<Default Extension=\"rels\" ContentType=\"application/"
          "vnd.openxmlformats-package.relationships+xml\"/>",
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>",
          "<Override PartName=\"/xl/workbook.xml\" ContentType=\"", kType, "sheet.main+xml\"/>",
          "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"", kType,
          "worksheet+xml\"/>", "<Override PartName=\"/xl/styles.xml\" ContentType=\"", kType,
          "styles+xml\"/>", "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"", kType,
          "sharedStrings+xml\"/>");
  for (std::size_t n = 1; n <= links; ++n)
    xml += cat("<Override PartName=\"/xl/externalLinks/externalLink", n, ".xml\" ContentType=\"",
               kType, "externalLink+xml\"/>");
  return xml + "</Types>";
}

std::string root_rels() {
  return cat(kHeader, "<Relationships xmlns=\"", kPackageRel,
             "\"><Relationship Id=\"rId1\" Type=\"", kRel,
             "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
}

std::string workbook(std::size_t links) {
  std::string xml = cat(kHeader, "<workbook xmlns=\"", kMain, "\" xmlns:r=\"", kRel,
                        "\"><bookViews><workbookView/></bookViews>"
                        "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>");
  if (links > 0) {
    xml += "<externalReferences>";
    for (std::size_t n = 1; n <= links; ++n)
      xml += cat("<externalReference r:id=\"rId", n + 3, "\"/>");
    xml += "</externalReferences>";
  }
  return xml +
         "<definedNames><definedName name=\"Total\">Sheet1!$A$1</definedName>"
         "</definedNames><calcPr calcId=\"191029\"/></workbook>";
}

std::string workbook_rels(std::size_t links) {
  std::string xml = cat(
      kHeader, "<Relationships xmlns=\"", kPackageRel, "\">", "<Relationship Id=\"rId1\" Type=\"",
      kRel, "/worksheet\" Target=\"worksheets/sheet1.xml\"/>", "<Relationship Id=\"rId2\" Type=\"",
      kRel, "/styles\" Target=\"styles.xml\"/>", "<Relationship Id=\"rId3\" Type=\"", kRel,
      "/sharedStrings\" Target=\"sharedStrings.xml\"/>");
  for (std::size_t n = 1; n <= links; ++n)
    xml += cat("<Relationship Id=\"rId", n + 3, "\" Type=\"", kRel,
               "/externalLink\" Target=\"externalLinks/externalLink", n, ".xml\"/>");
  return xml + "</Relationships>";
}

std::string styles() {
  return cat(
      kHeader, "<styleSheet xmlns=\"", kMain, "\"><numFmts count=\"2\">",
      "<numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/>",
      "<numFmt numFmtId=\"165\" formatCode=\"#,##0.00&quot; €&quot;\"/></numFmts>",
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>",
      "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>",
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>",
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>",
      "</cellStyleXfs><cellXfs count=\"4\">",
      "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>",
      "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
      "applyNumberFormat=\"1\"/>",
      "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
      "applyNumberFormat=\"1\"/>",
      "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
      "applyNumberFormat=\"1\"/>",
      "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>",
      "</cellStyles></styleSheet>");
}

// A sheet of `rows` rows: a shared string, a number and a date per row.
std::string sheet(std::size_t rows, std::size_t strings) {
  std::string xml = cat(kHeader, "<worksheet xmlns=\"", kMain, "\"><sheetData>");
  for (std::size_t r = 1; r <= rows; ++r)
    xml += cat("<row r=\"", r, "\"><c r=\"A", r, "\" t=\"s\"><v>", strings ? (r - 1) % strings : 0,
               "</v></c><c r=\"B", r, "\" s=\"3\"><v>", r * 37, ".5</v></c><c r=\"C", r,
               "\" s=\"1\"><v>", 45000 + r, "</v></c></row>");
  return xml + "</sheetData></worksheet>";
}

std::string external_link() {
  return cat(kHeader, "<externalLink xmlns=\"", kMain, "\"><externalBook xmlns:r=\"", kRel,
             "\" r:id=\"rId1\"><sheetNames><sheetName val=\"Sheet1\"/></sheetNames>"
             "<sheetDataSet><sheetData sheetId=\"0\"><row r=\"1\"><cell r=\"A1\"><v>1</v></cell>"
             "</row></sheetData></sheetDataSet></externalBook></externalLink>");
}

std::string external_link_rels(std::string_view target) {
  return cat(kHeader, "<Relationships xmlns=\"", kPackageRel,
             "\"><Relationship Id=\"rId1\" Type=\"", kRel, "/externalLinkPath\" Target=\"", target,
             "\" TargetMode=\"External\"/></Relationships>");
}

// Appends one shared-string item to `xml`; returns the UTF-8 size of the text it stands for.
// Every item holds its number, so all are distinct.
std::size_t shared_string_item(std::size_t i, std::string& xml) {
  switch (i % 10) {
    case 6:  // the predefined entities
      xml += cat("<si><t>R&amp;D &lt;", i, "&gt; &quot;budget&quot; &amp; costs</t></si>");
      return cat("R&D <", i, "> \"budget\" & costs").size();
    case 7: {  // non-ASCII text
      const std::string text = cat("Élève ", i, " – Müller · 東京 Ω");
      xml += cat("<si><t>", text, "</t></si>");
      return text.size();
    }
    case 8: {  // rich text: two runs with run properties
      const std::string bold = cat("Bold ", i), plain = cat(" and plain text ", i);
      xml +=
          cat("<si><r><rPr><b/><sz val=\"11\"/><color rgb=\"FF1F497D\"/>"
              "<rFont val=\"Calibri\"/><family val=\"2\"/></rPr><t>",
              bold,
              "</t></r><r><rPr><sz val=\"11\"/><rFont val=\"Calibri\"/></rPr>"
              "<t xml:space=\"preserve\">",
              plain, "</t></r></si>");
      return bold.size() + plain.size();
    }
    case 9:  // character references, and a phonetic run that is not part of the text
      xml += cat("<si><t xml:space=\"preserve\">  &#201;t&#233; ", i,
                 "  </t><rPh sb=\"0\" eb=\"2\"><t>ルビ</t></rPh><phoneticPr fontId=\"1\"/></si>");
      return cat("  Été ", i, "  ").size();
    default: {
      const std::string text =
          cat("Ledger item ", i, " of account ", i * 7919 % 1000003, ", quarter ", i % 4 + 1);
      xml += cat("<si><t>", text, "</t></si>");
      return text.size();
    }
  }
}

bool write_file(const fs::path& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

void add_links(ZipWriter& zip, const std::vector<std::string>& targets) {
  for (std::size_t n = 1; n <= targets.size(); ++n) {
    zip.add(cat("xl/externalLinks/externalLink", n, ".xml"), external_link());
    zip.add(cat("xl/externalLinks/_rels/externalLink", n, ".xml.rels"),
            external_link_rels(targets[n - 1]));
  }
}

// A small workbook with `targets` as its external links, `strings` shared strings and `rows`
// rows in its sheet.
std::string small_workbook(const std::vector<std::string>& targets, std::size_t seed,
                           std::size_t strings, std::size_t rows) {
  ZipWriter zip;
  zip.add("[Content_Types].xml", content_types(targets.size()));
  zip.add("_rels/.rels", root_rels());
  zip.add("xl/workbook.xml", workbook(targets.size()));
  zip.add("xl/_rels/workbook.xml.rels", workbook_rels(targets.size()));
  zip.add("xl/styles.xml", styles());
  std::string sst = cat(kHeader, "<sst xmlns=\"", kMain, "\" count=\"", strings,
                        "\" uniqueCount=\"", strings, "\">");
  for (std::size_t i = 0; i < strings; ++i) shared_string_item(seed * strings + i, sst);
  zip.add("xl/sharedStrings.xml", sst + "</sst>");
  zip.add("xl/worksheets/sheet1.xml", sheet(rows, strings));
  add_links(zip, targets);
  return zip.finish();
}

// Appends item `i` to the XML; returns the UTF-8 size of its text.
using ItemWriter = std::function<std::size_t(std::size_t i, std::string& xml)>;

int generate_big(const fs::path& path, std::size_t count, const ItemWriter& item) {
  ZipWriter zip;
  zip.add("[Content_Types].xml", content_types(1));
  zip.add("_rels/.rels", root_rels());
  zip.begin_entry("xl/sharedStrings.xml");
  zip.write(cat(kHeader, "<sst xmlns=\"", kMain, "\" count=\"", count, "\" uniqueCount=\"", count,
                "\">"));
  std::string chunk;
  std::size_t part_size = 0, text_size = 0;
  for (std::size_t i = 0; i < count; ++i) {
    text_size += item(i, chunk);
    if (chunk.size() > (1 << 20) || i + 1 == count) {
      part_size += chunk.size();
      zip.write(chunk);
      chunk.clear();
    }
  }
  zip.write("</sst>");
  zip.end_entry();
  zip.add("xl/styles.xml", styles());
  zip.add("xl/workbook.xml", workbook(1));
  zip.add("xl/_rels/workbook.xml.rels", workbook_rels(1));
  zip.add("xl/worksheets/sheet1.xml", sheet(1000, count));
  add_links(zip, {"Prices%202024/Q1%20&amp;%20Q2.xlsx"});
  if (!write_file(path, zip.finish())) return 1;
  std::printf("shared_strings_xml_bytes=%zu\nshared_strings_utf8_bytes=%zu\nstrings=%zu\n",
              part_size, text_size, count);
  return 0;
}

// A binary workbook's record ([MS-XLSB]): type and size in their 7-bits-per-byte forms, then
// the body.
std::string binary_record(std::uint32_t type, std::string_view body = {}) {
  std::string out;
  for (std::uint32_t v = type, more = 1; more;) {
    more = v >= 0x80;
    out += static_cast<char>((v & 0x7F) | (more ? 0x80 : 0));
    v >>= 7;
  }
  for (std::size_t v = body.size(), more = 1; more;) {
    more = v >= 0x80;
    out += static_cast<char>((v & 0x7F) | (more ? 0x80 : 0));
    v >>= 7;
  }
  return out.append(body);
}

// A wide string: the count of UTF-16 units, then the units, from UTF-8 text.
std::string wide_string(std::string_view utf8) {
  std::string units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
      cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    if (cp >= 0x10000) {
      put16(units, 0xD800 + ((cp - 0x10000) >> 10));
      cp = 0xDC00 + ((cp - 0x10000) & 0x3FF);
    }
    put16(units, cp);
  }
  std::string out;
  put32(out, static_cast<std::uint32_t>(units.size() / 2));
  return out + units;
}

// BrtSSTItem of a realistic item: the text, with its runs (StrRun: first character, font) for
// rich text.
std::size_t binary_string_item(quorvine_bench::RealisticStrings& strings, std::string& part) {
  const auto item = strings.next_item();
  std::string text, runs;
  for (std::size_t i = 0; i < item.runs.size(); ++i) {
    put16(runs, static_cast<std::uint32_t>(wide_string(text).size() / 2 - 2));
    put16(runs, static_cast<std::uint32_t>(i + 1));
    text += item.runs[i];
  }
  std::string body(1, item.rich ? '\x01' : '\0');
  body += wide_string(text);
  if (item.rich) {
    put32(body, static_cast<std::uint32_t>(item.runs.size()));
    body += runs;
  }
  part += binary_record(0x0013, body);
  return text.size();
}

std::string binary_sheet_record(std::string_view rel_id, std::string_view name) {
  std::string body;
  put32(body, 0);  // visible
  put32(body, 1);  // tab id
  return binary_record(0x009C, body + wide_string(rel_id) + wide_string(name));
}

std::string binary_name_record(std::string_view name) {
  std::string body(9, '\0');
  body += wide_string(name);
  put32(body, 0);  // no formula tokens
  return binary_record(0x0027, body);
}

// The workbook part as Excel lays it down, up to its defined names and calculation properties.
std::string binary_workbook() {
  std::string part = binary_record(0x0083) + binary_record(0x0080, std::string(20, '\0')) +
                     binary_record(0x0099, std::string(24, '\0')) + binary_record(0x0087) +
                     binary_record(0x009E, std::string(29, '\0')) + binary_record(0x0088) +
                     binary_record(0x008F) + binary_sheet_record("rId1", "Sheet1") +
                     binary_sheet_record("rId2", "Summary") + binary_record(0x0090);
  for (const char* name : {"Prices", "Rates", "Totals"}) part += binary_name_record(name);
  return part + binary_record(0x009D, std::string(26, '\0')) + binary_record(0x0084);
}

std::string binary_workbook_rels() {
  return cat(
      kHeader, "<Relationships xmlns=\"", kPackageRel, "\">", "<Relationship Id=\"rId1\" Type=\"",
      kRel, "/worksheet\" Target=\"worksheets/sheet1.bin\"/>", "<Relationship Id=\"rId2\" Type=\"",
      kRel, "/worksheet\" Target=\"worksheets/sheet2.bin\"/>", "<Relationship Id=\"rId3\" Type=\"",
      kRel, "/sharedStrings\" Target=\"sharedStrings.bin\"/></Relationships>");
}

std::string binary_content_types() {
  constexpr std::string_view binary = "application/vnd.ms-excel.";
  return cat(
      kHeader, "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">",
      "<Default Extension=\"bin\" ContentType=\"", binary, "sheet.binary.macroEnabled.main\"/>",
      "<Default Extension=\"rels\" ContentType=\"application/"
      "vnd.openxmlformats-package.relationships+xml\"/>",
      "<Override PartName=\"/xl/worksheets/sheet1.bin\" ContentType=\"", binary,
      "worksheet\"/><Override PartName=\"/xl/worksheets/sheet2.bin\" ContentType=\"", binary,
      "worksheet\"/><Override PartName=\"/xl/sharedStrings.bin\" ContentType=\"", binary,
      "sharedStrings\"/></Types>");
}

int generate_big_binary(const fs::path& path, std::size_t count) {
  ZipWriter zip;
  zip.add("[Content_Types].xml", binary_content_types());
  zip.add("_rels/.rels", cat(kHeader, "<Relationships xmlns=\"", kPackageRel,
                             "\"><Relationship Id=\"rId1\" Type=\"", kRel,
                             "/officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>"));
  zip.begin_entry("xl/sharedStrings.bin");
  std::string begin;
  put32(begin, static_cast<std::uint32_t>(count));
  put32(begin, static_cast<std::uint32_t>(count));
  std::string chunk = binary_record(0x009F, begin);
  quorvine_bench::RealisticStrings strings;
  std::size_t part_size = 0, text_size = 0;
  for (std::size_t i = 0; i < count; ++i) {
    text_size += binary_string_item(strings, chunk);
    if (chunk.size() > (1 << 20)) {
      part_size += chunk.size();
      zip.write(chunk);
      chunk.clear();
    }
  }
  chunk += binary_record(0x00A0);
  part_size += chunk.size();
  zip.write(chunk);
  zip.end_entry();
  zip.add("xl/workbook.bin", binary_workbook());
  zip.add("xl/_rels/workbook.bin.rels", binary_workbook_rels());
  for (const char* sheet : {"xl/worksheets/sheet1.bin", "xl/worksheets/sheet2.bin"})
    zip.add(sheet, binary_record(0x0081) + binary_record(0x0082));
  if (!write_file(path, zip.finish())) return 1;
  std::printf("shared_strings_bin_bytes=%zu\nshared_strings_utf8_bytes=%zu\nstrings=%zu\n",
              part_size, text_size, count);
  return 0;
}

// The share: dept0..9/team0..9/ with the files spread over them; each file links to 0-5 others
// by relative paths (same folder, a sibling team, another department), 1 in 50 to a file that
// is not there (an "archive" folder); every seventh file has a space in its name (%20 in links).
int generate_share(const fs::path& root, std::size_t files) {
  auto folder_of = [](std::size_t i) { return cat("dept", i % 10, "/team", i / 10 % 10); };
  auto name_of = [](std::size_t i, std::string_view space) {
    return i % 7 == 0 ? cat("Report", space, padded(i, 4), ".xlsx")
                      : cat("wb", padded(i, 4), ".xlsx");
  };
  std::mt19937 random(20240601);
  for (std::size_t i = 0; i < files; ++i) {
    const std::size_t links = random() % 6;
    std::vector<std::string> targets;
    for (std::size_t l = 0; l < links; ++l) {
      const std::size_t j = random() % files;
      const std::string name = name_of(j, "%20");
      if (random() % 50 == 0)
        targets.push_back("archive/" + name);
      else if (folder_of(j) == folder_of(i))
        targets.push_back(name);
      else if (j % 10 == i % 10)
        targets.push_back(cat("../team", j / 10 % 10, "/", name));
      else
        targets.push_back("../../" + folder_of(j) + "/" + name);
    }
    const fs::path dir = root / folder_of(i);
    fs::create_directories(dir);
    if (!write_file(dir / name_of(i, " "), small_workbook(targets, i, 40, 60))) return 1;
  }
  return 0;
}

// A flat share: f000/ .. f<folders-1>/ side by side, file i in folder i % folders, each file
// linking to 0-5 others of the share by relative paths.
int generate_flat(const fs::path& root, std::size_t files, std::size_t folders) {
  if (folders == 0) return 2;
  auto folder_of = [&](std::size_t i) { return cat("f", padded(i % folders, 3)); };
  auto name_of = [](std::size_t i) { return cat("wb", padded(i, 6), ".xlsx"); };
  std::mt19937 random(20240602);
  for (std::size_t i = 0; i < files; ++i) {
    std::vector<std::string> targets(random() % 6);
    for (std::string& target : targets) {
      const std::size_t j = random() % files;
      target =
          folder_of(j) == folder_of(i) ? name_of(j) : cat("../", folder_of(j), "/", name_of(j));
    }
    const fs::path dir = root / folder_of(i);
    fs::create_directories(dir);
    if (!write_file(dir / name_of(i), small_workbook(targets, i, 20, 30))) return 1;
  }
  return 0;
}

int generate_chain(const fs::path& root, std::size_t files) {
  fs::create_directories(root);
  for (std::size_t i = 0; i < files; ++i) {
    std::vector<std::string> targets;
    if (i + 1 < files) targets.push_back(cat("wb", padded(i + 1, 5), ".xlsx"));
    if (!write_file(root / cat("wb", padded(i, 5), ".xlsx"), small_workbook(targets, i, 2, 1)))
      return 1;
  }
  return 0;
}

int generate_fan(const fs::path& root, std::size_t files, const std::string& target) {
  fs::create_directories(root);
  // Later than the files written just before, one millisecond apart in name order.
  const auto start = fs::file_time_type::clock::now() + std::chrono::minutes(1);
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path path = root / cat("fan", padded(i, 5), ".xlsx");
    if (!write_file(path, small_workbook({target}, i, 2, 1))) return 1;
    std::error_code error;
    fs::last_write_time(path, start + std::chrono::milliseconds(i), error);
    if (error) return 1;
  }
  return 0;
}

// --- OpenDocument spreadsheet ------------------------------------------------------------------

constexpr std::size_t kOdsTables = 5;
constexpr std::size_t kOdsCellsPerRow = 10;

// One row of ten values in thirteen columns (a gap of three empty cells after the fifth), then
// the empty cells to the last of 16,384 columns.
std::string ods_row(std::size_t r) {
  const auto number = [](std::size_t n) {
    return cat("<table:table-cell office:value-type=\"float\" office:value=\"", n,
               ".25\" calcext:value-type=\"float\"><text:p>", n, ".25</text:p></table:table-cell>");
  };
  const auto text = [](std::size_t n) {
    return cat("<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\">",
               "<text:p>Item ", n, " &amp; more</text:p></table:table-cell>");
  };
  return cat("<table:table-row table:style-name=\"ro1\">", number(r), text(r),
             "<table:table-cell table:formula=\"of:=[.A", r + 1,
             "]*2\" office:value-type=\"float\" office:value=\"", r * 2,
             ".5\" calcext:value-type=\"float\"><text:p>", r * 2,
             ".5</text:p></table:table-cell>"
             "<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" "
             "office:date-value=\"2024-01-",
             padded(r % 28 + 1, 2), "\" calcext:value-type=\"date\"><text:p>01/",
             padded(r % 28 + 1, 2),
             "/24</text:p></table:table-cell>"
             "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"",
             r % 2 ? "true" : "false", "\" calcext:value-type=\"boolean\"><text:p>",
             r % 2 ? "TRUE" : "FALSE",
             "</text:p></table:table-cell><table:table-cell table:number-columns-repeated=\"3\"/>",
             number(r + 1), text(r + 1), number(r + 2), text(r + 2), number(r + 3),
             "<table:table-cell table:number-columns-repeated=\"16371\"/></table:table-row>");
}

int generate_ods(const fs::path& path, std::size_t cells) {
  const std::size_t rows = cells / kOdsTables / kOdsCellsPerRow;
  ZipWriter zip;
  zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
  zip.begin_entry("content.xml");
  std::size_t part_size = 0;
  const auto write = [&](const std::string& text) {
    part_size += text.size();
    zip.write(text);
  };
  write(
      cat("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
          "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
          "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
          "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
          "office:version=\"1.3\"><office:body><office:spreadsheet>"));
  for (std::size_t t = 1; t <= kOdsTables; ++t) {
    std::string chunk = cat("<table:table table:name=\"Sheet", t,
                            "\" table:style-name=\"ta1\"><table:table-column "
                            "table:number-columns-repeated=\"16384\"/>");
    for (std::size_t r = 0; r < rows; ++r) {
      chunk += ods_row(r);
      if (chunk.size() > (1 << 20)) write(std::exchange(chunk, {}));
    }
    write(cat(chunk, "<table:table-row table:number-rows-repeated=\"", 1048576 - rows,
              "\"><table:table-cell table:number-columns-repeated=\"16384\"/>"
              "</table:table-row></table:table>"));
  }
  write(
      "<table:named-expressions><table:named-range table:name=\"Items\" "
      "table:base-cell-address=\"$Sheet1.$A$1\" table:cell-range-address=\"$Sheet1.$A$1:.$B$10\"/>"
      "</table:named-expressions></office:spreadsheet></office:body></office:document-content>");
  zip.end_entry();
  std::printf("content_xml_bytes=%zu\ncells=%zu\n", part_size, rows * kOdsTables * kOdsCellsPerRow);
  return write_file(path, zip.finish()) ? 0 : 1;
}

std::size_t count_argument(int argc, char** argv, int index, std::size_t fallback) {
  if (argc <= index) return fallback;
  std::size_t value = 0;
  const std::string_view text = argv[index];
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 2 ? argv[1] : "";
  int status = 2;
  if (mode == "big") {
    status = generate_big(argv[2], count_argument(argc, argv, 3, 2'000'000), shared_string_item);
  } else if (mode == "realistic") {
    quorvine_bench::RealisticStrings strings;
    status = generate_big(argv[2], count_argument(argc, argv, 3, 2'000'000),
                          [&](std::size_t, std::string& xml) { return strings.append_item(xml); });
  } else if (mode == "big-binary") {
    status = generate_big_binary(argv[2], count_argument(argc, argv, 3, 2'000'000));
  } else if (mode == "share")
    status = generate_share(argv[2], count_argument(argc, argv, 3, 2000));
  else if (mode == "flat" && argc > 4)
    status =
        generate_flat(argv[2], count_argument(argc, argv, 3, 0), count_argument(argc, argv, 4, 0));
  else if (mode == "chain" && argc > 3)
    status = generate_chain(argv[2], count_argument(argc, argv, 3, 0));
  else if (mode == "fan" && argc > 4)
    status = generate_fan(argv[2], count_argument(argc, argv, 3, 0), argv[4]);
  else if (mode == "ods")
    status = generate_ods(argv[2], count_argument(argc, argv, 3, 500'000));
  if (status == 2)
    std::fprintf(stderr,
                 "usage: bench_generate big|realistic|big-binary FILE [STRINGS] | share FOLDER "
                 "[FILES] | chain FOLDER FILES | fan FOLDER FILES TARGET | flat FOLDER FILES "
                 "FOLDERS | ods FILE [CELLS]\n");
  else if (status != 0)
    std::fprintf(stderr, "bench_generate: cannot write the output\n");
  return status;
}
