/*
 * Builds small workbook files in memory and returns their bytes as strings. The zipped formats are
 * put together part by part with ZipWriter; the legacy and password-protected ones are streams
 * wrapped in a Compound File by write_cfb. Each file holds little more than the structures a
 * reader needs to find its sheets, links or names, or to notice its encryption. Identifiers and
 * counts that occur in several parts have to agree, so change them together.
 */
#include "support/workbook_files.h"

#include "unit/cfb_writer.h"
#include "unit/xlsb_writer.h"
#include "unit/zip_writer.h"

namespace quorvine::test_support {
namespace {

// The namespace of the relationship parts themselves. The constant after it is the namespace of
// r:id attributes and also the prefix of the relationship types.
constexpr const char* kRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kOfficeRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// These three replacements are enough for a value between double quotes; a%20b&c becomes
// a%20b&amp;c, with the URI escape left alone.
std::string escape_attribute(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      case '<': escaped += "&lt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Link n gets the id rId(10 + n), so two links are rId11 and rId12, clear of the sheet's rId1.
// xlsx_linking_to must use the same numbering in the workbook's relationships.
std::string workbook_part(std::size_t links) {
  std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                    "xmlns:r=\"" +
                    kOfficeRelationships +
                    "\"><sheets>"
                    "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
  // The schema wants at least one entry in this list, so a workbook with no links leaves the whole
  // element out.
  if (links > 0) {
    xml += "<externalReferences>";
    for (std::size_t n = 1; n <= links; ++n)
      xml += "<externalReference r:id=\"rId" + std::to_string(10 + n) + "\"/>";
    xml += "</externalReferences>";
  }
  return xml + "</workbook>";
}

std::string relationships(const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"") +
         kRelationships + "\">" + body + "</Relationships>";
}

// The size is passed along because the bytes contain zeros, at which a C string would end.
std::string as_text(const std::vector<std::byte>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

// A target is reached in steps: the r:id in the workbook part leads to an externalLink part
// through the workbook's relationships, and that part's own relationships hold the target. The
// worksheet and externalLink parts are named but not written, so these files suit readers that
// follow only the relationships.
std::string xlsx_linking_to(const std::vector<std::string>& targets) {
  workbook_reader::test_support::ZipWriter zip;
  zip.deflated("xl/workbook.xml", workbook_part(targets.size()));
  std::string workbook_rels = "<Relationship Id=\"rId1\" Type=\"" +
                              std::string(kOfficeRelationships) +
                              "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  for (std::size_t n = 1; n <= targets.size(); ++n) {
    workbook_rels += "<Relationship Id=\"rId" + std::to_string(10 + n) + "\" Type=\"" +
                     kOfficeRelationships + "/externalLink\" Target=\"externalLinks/externalLink" +
                     std::to_string(n) + ".xml\"/>";
    // The relationships of a part lie in a _rels folder beside it, under its name plus .rels. Ids
    // count only within one such part, so rId1 can be used again here.
    zip.deflated("xl/externalLinks/_rels/externalLink" + std::to_string(n) + ".xml.rels",
                 relationships("<Relationship Id=\"rId1\" Type=\"" +
                               std::string(kOfficeRelationships) + "/externalLinkPath\" Target=\"" +
                               escape_attribute(targets[n - 1]) + "\" TargetMode=\"External\"/>"));
  }
  // Written after the loop, once the entries for all links have been collected.
  zip.deflated("xl/_rels/workbook.xml.rels", relationships(workbook_rels));
  const auto bytes = zip.bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string xls_linking_to(const std::vector<std::u16string>& paths) {
  using workbook_reader::test_support::Biff;
  using workbook_reader::test_support::Le;
  Biff stream;
  // The version and type are followed by zeros that fill the record to its 16 bytes.
  stream.record(0x0809, Le().u16(0x0600).u16(0x0005).zeros(12));  // BOF: BIFF8 globals
  stream.record(0x0042, Le().u16(1200));                          // CodePage: UTF-16
  stream.record(0x0085, Le().u32(0).u8(0).u8(0).bytes(
                            workbook_reader::test_support::short_string(u"Sheet1", false)));
  // The value 0x0401 stands where an external book's record has the length of its path, and so
  // marks the workbook itself.
  stream.record(0x01AE, Le().u16(1).u16(0x0401));  // SupBook: this workbook
  // The length counts UTF-16 units and is written ahead of the string, which is why the string is
  // added without one. The path U+0001 U+0004 "x" has length 3.
  for (const std::u16string& path : paths)         // SupBook: an external book
    stream.record(0x01AE, Le().u16(1)
                              .u16(static_cast<unsigned>(path.size()))
                              .bytes(workbook_reader::test_support::string_no_cch(path, true)));
  stream.record(0x000A, {});  // EOF
  const auto image = workbook_reader::test_support::write_cfb({{"Workbook", stream}});
  return std::string(reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size());
}

std::string xls_password_protected() {
  using workbook_reader::test_support::Biff;
  using workbook_reader::test_support::Le;
  Biff stream;
  stream.record(0x0809, Le().u16(0x0600).u16(0x0005).zeros(12));  // BOF: BIFF8 globals
  // The record comes straight after BOF. Its data is 54 bytes, zeros after the type, and nothing
  // in the stream is really encrypted: the file serves to test that protection is noticed, not
  // that it can be undone.
  stream.record(0x002F, Le().u16(1).zeros(52));  // FilePass: RC4, its salt and verifier
  stream.record(0x000A, {});                     // EOF
  return as_text(workbook_reader::test_support::write_cfb({{"Workbook", stream}}).bytes);
}

std::string xlsx_password_protected() {
  using workbook_reader::test_support::Le;
  // Agile encryption: version 4.4, then its XML descriptor (not read); the package's size and
  // some of its ciphertext.
  const workbook_reader::test_support::Bytes info =
      Le().u16(4).u16(4).u32(0x40).ascii("<?xml version=\"1.0\"?><encryption/>");
  // The package size is a 64-bit little-endian number, here written as its low half 4096 and high
  // half 0. Only 64 zero bytes follow, so there is nothing to decrypt.
  return as_text(
      workbook_reader::test_support::write_cfb(
          {{"EncryptionInfo", info}, {"EncryptedPackage", Le().u32(4096).u32(0).zeros(64)}})
          .bytes);
}

std::string ods_workbook() {
  // The repeats fill the sheet exactly: 1 + 16383 = 16384 columns and 1 + 1048575 = 1048576 rows.
  // A reader that expanded them would hold some 17 billion cells for a single value.
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
      "<office:spreadsheet><table:table table:name=\"Sheet1\"><table:table-row>"
      "<table:table-cell office:value-type=\"float\" office:value=\"7\"><text:p>7</text:p>"
      "</table:table-cell><table:table-cell table:number-columns-repeated=\"16383\"/>"
      "</table:table-row><table:table-row table:number-rows-repeated=\"1048575\">"
      "<table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
      "</table:table></office:spreadsheet></office:body></office:document-content>";
  workbook_reader::test_support::ZipWriter zip;
  // OpenDocument wants this entry first and uncompressed, so that the file type can be read from
  // the raw bytes near the start.
  zip.stored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
  zip.deflated("content.xml", content);
  const auto bytes = zip.bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string xlsb_workbook() {
  using namespace workbook_reader::test_support;
  const std::string rels = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                           "<Relationships xmlns=\"" + kRelationships +
                           "\"><Relationship Id=\"rId1\" Type=\"" + kOfficeRelationships +
                           "/worksheet\" Target=\"worksheets/sheet1.bin\"/></Relationships>";
  // Four 32-bit numbers: a count of 1, then one entry made of a supporting-book index and the
  // first and last sheet, all 0.
  const std::string extern_sheet =
      xlsb_record(0x016A, u32_bytes(1) + u32_bytes(0) + u32_bytes(0) + u32_bytes(0));
  ZipWriter zip;
  zip.deflated("xl/sharedStrings.bin", xlsb_shared_strings(1, {"Total"}));
  zip.deflated("xl/_rels/workbook.bin.rels", rels);
  zip.deflated("xl/workbook.bin",
               xlsb_workbook_part(xlsb_sheet("rId1", "Sheet1") + xlsb_sheet("rId2", "Sheet2"),
                                  extern_sheet + xlsb_name("Total")));
  // A begin-sheet record followed at once by its end: the worksheet has no cells, so nothing in it
  // refers to the shared string.
  zip.deflated("xl/worksheets/sheet1.bin", xlsb_record(0x0081) + xlsb_record(0x0082));
  const auto bytes = zip.bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace quorvine::test_support
