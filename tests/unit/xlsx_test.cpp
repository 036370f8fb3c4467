/*
 * Checks how a zipped XML workbook is opened, from packages put together in memory. A default
 * package with one workbook, its relationships and two external links is built by package(), and
 * each test replaces or removes parts of it, then opens it and compares what the reader reports or
 * the error text. Small helpers reduce an open to one comparable value, with the error text in
 * place of the result when it fails. Further tests cover the shared-string, style and
 * number-format rules, the mapping between error types, damaged or oversized archives and the
 * reader front. The last two exercise StringTable directly.
 */
#include "workbook_reader/xlsx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "memory/string_table.h"
#include "unit/cfb_writer.h"
#include "unit/fuzz_corpus.h"
#include "unit/zip_writer.h"
#include "workbook_reader/sheets.h"
#include "xlsx/shared_strings.h"
#include "xlsx/styles.h"

// The fuzz targets' entry code, replayed over their corpora below.
#define LLVMFuzzerTestOneInput XlsxFuzzOneInput
#include "../fuzz/xlsx_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace workbook_reader {
namespace {

using test_support::ZipEntryPlan;
using test_support::ZipWriter;

// The sheet targets come in three spellings, relative to the workbook, absolute with a leading
// slash, and already starting with "xl/". All three have to resolve to a path under xl/worksheets.
// There is deliberately no rId9, which the workbook asks for.
const std::string kWorkbookRels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Target="/xl/worksheets/sheet2.xml"/>
<Relationship Id="rId3" Target="xl/worksheets/sheet3.xml"/>
<Relationship Id="rId4" Target="externalLinks/externalLink1.xml"/>
<Relationship Id="rId5" Target="/xl/externalLinks/externalLink2.xml"/>
</Relationships>)";

// Mixes ordinary markup with odd cases: an escaped ampersand in a name, an id under another
// prefix, an id without a relationship, a sheet without a name, a defined name without one, and an
// attribute without a value. Tests compare against this exact text and also cut it at
// "<definedNames>" and at single bytes, so a change here reaches several expectations.
const std::string kWorkbook = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="One &amp; Only" sheetId="1" r:id="rId1"/><sheet name="Two" sheetId="2" r:id="rId2"/>
<sheet name="Three" relationships:id="rId3"/><sheet name="Lost" r:id="rId9"/><sheet r:id="rId1"/></sheets>
<externalReferences><externalReference r:id="rId4"/><x:externalReference r:id="rId5"/></externalReferences>
<definedNames><definedName name="Rate" localSheetId="0">Sheet1!$A$1&amp;&quot;x&quot;</definedName>
<definedName name="Empty"/><definedName hidden="1">ignored</definedName><definedName bad name="Kept">1<x/>2</definedName></definedNames>
</workbook>)";

// The relationships go in unescaped and unchecked, which lets tests hand over broken elements on
// purpose.
std::string link_rels(std::string_view relationships) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         std::string(relationships) + "</Relationships>";
}

using Parts = std::vector<std::pair<std::string, std::string>>;

// A package with the workbook above, two external links, and `extra` parts added or replacing
// parts of the same name (an empty text removes the part).
ZipWriter package(const Parts& extra = {}) {
  // The first link part has two external links, an external relationship without a target, and an
  // image that is no link. The second has one link with a mode but no type.
  Parts parts = {
      {"[Content_Types].xml", "<Types/>"},
      {"xl/_rels/workbook.xml.rels", kWorkbookRels},
      {"xl/workbook.xml", kWorkbook},
      {"xl/externalLinks/_rels/externalLink1.xml.rels",
       link_rels(
           R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath" Target="file:///C:/Data/R&amp;D.xlsx" TargetMode="External"/>
                    <x:Relationship Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath" Target="..\Shared\Prices.xlsx"/><Relationship Id="rId3" TargetMode="External"/>
                    <Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image1.png"/>)")},
      {"xl/externalLinks/_rels/externalLink2.xml.rels",
       link_rels(R"(<Relationship Target="\\server\share\a.xlsx" TargetMode="External"/>)")},
  };
  for (const auto& [name, text] : extra) {
    // The old part is taken out before the new one is added, so the archive does not end up with
    // two entries of one name. Tests also use this to remove a part and then add a hand-made entry
    // in its place.
    std::erase_if(parts, [&](const auto& part) { return part.first == name; });
    // Because an empty text means removal, an empty part cannot be made this way. A caller that
    // needs one nearly empty has to give at least a space.
    if (!text.empty()) parts.emplace_back(name, text);
  }
  ZipWriter writer;
  for (auto& [name, text] : parts) writer.deflated(name, text);
  return writer;
}

// The open's error text, or "opened".
std::string open_result(const ZipWriter& writer) {
  // Folding success and failure into one string lets a table of cases compare everything with a
  // single check.
  auto xlsx = Xlsx::open(writer.source());
  return xlsx ? "opened" : xlsx.error().display();
}

TEST(Xlsx, OpensAWorkbookWithSheetsNamesAndLinks) {
  auto xlsx = Xlsx::open(package().source());
  ASSERT_TRUE(xlsx) << xlsx.error().display();
  // The sheet without a name is kept as an empty string, so that positions still match the sheet
  // elements.
  EXPECT_EQ(xlsx->metadata().sheets,
            (std::vector<std::string>{"One & Only", "Two", "Three", "Lost", ""}));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // "Three" carries its id under the prefix relationships: and resolves like the r: ones. The
  // nameless last sheet points at the same part as the first, and both entries stay.
  EXPECT_EQ(Pairs(xlsx->sheet_parts().begin(), xlsx->sheet_parts().end()),
            (Pairs{{"One & Only", "xl/worksheets/sheet1.xml"},
                   {"Two", "xl/worksheets/sheet2.xml"},
                   {"Three", "xl/worksheets/sheet3.xml"},
                   {"Lost", ""},  // its id has no relationship
                   {"", "xl/worksheets/sheet1.xml"}}));
  // The defined name without a name attribute is dropped, while "Empty" is kept with no text.
  // "Kept" gets past the malformed attribute before its name and takes the text up to the first
  // child element, hence "1" and not "12".
  EXPECT_EQ(xlsx->metadata().names,
            (Pairs{{"Rate", "Sheet1!$A$1&\"x\""}, {"Empty", ""}, {"Kept", "1"}}));
  EXPECT_EQ(xlsx->external_reference_count(), 2u);
  // Four links come from two references, as one link part can hold several relationships. The
  // second counts through its externalLinkPath type although it has no TargetMode, the third
  // through its mode although it has no target, which leaves an empty string. The image has
  // neither and is left out.
  EXPECT_EQ(std::vector<std::string>(xlsx->references().begin(), xlsx->references().end()),
            (std::vector<std::string>{"file:///C:/Data/R&D.xlsx", "..\\Shared\\Prices.xlsx", "",
                                      "\\\\server\\share\\a.xlsx"}));
  EXPECT_EQ(xlsx->shared_string_count(), 0u);
  EXPECT_TRUE(xlsx->cell_formats().empty());
}

TEST(Xlsx, LinksComeOnlyFromCountedExternalReferences) {
  // No externalReference: the link parts present are not read.
  auto unlinked = Xlsx::open(
      package({{"xl/workbook.xml", "<workbook><sheets><sheet name=\"A\"/></sheets></workbook>"}})
          .source());
  ASSERT_TRUE(unlinked);
  EXPECT_TRUE(unlinked->references().empty());

  // Two equal targets stay two entries.
  const std::string same = link_rels(
      R"(<Relationship Target="a.xlsx" TargetMode="External"/><Relationship Target="a.xlsx" TargetMode="External"/>)");
  // Only the first link part is replaced, and the one of the second reference keeps its single
  // link.
  auto doubled =
      Xlsx::open(package({{"xl/externalLinks/_rels/externalLink1.xml.rels", same}}).source());
  ASSERT_TRUE(doubled);
  EXPECT_EQ(doubled->references().size(), 3u);  // and the one of link 2
  EXPECT_EQ(doubled->references()[0], doubled->references()[1]);
}

TEST(Xlsx, PartsThatMayBeMissing) {
  // Without the workbook part: opens with nothing.
  auto bare = Xlsx::open(package({{"xl/workbook.xml", ""}}).source());
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->metadata().sheets.empty());
  EXPECT_TRUE(bare->metadata().names.empty());
  EXPECT_TRUE(bare->references().empty());

  // Entry names are case-sensitive: XL/Workbook.xml is not the workbook part.
  auto other_case =
      Xlsx::open(package({{"xl/workbook.xml", ""}, {"XL/Workbook.xml", kWorkbook}}).source());
  ASSERT_TRUE(other_case);
  EXPECT_TRUE(other_case->metadata().sheets.empty());
  EXPECT_TRUE(other_case->references().empty());
}

TEST(Xlsx, OpenFailures) {
  // The cases append the rest of the message, so eof + "workbook>'" gives the full text ending in
  // '</workbook>'.
  const std::string eof = "Unexpected end of xml, expecting '</";
  // The cut falls between two tags, so the markup up to there is well formed and what is missing
  // is the end tag. A cut inside a tag is a different error and has its own case.
  const std::string cut_workbook = kWorkbook.substr(0, kWorkbook.find("<definedNames>"));
  // Failures of the archive entry, of the markup and of the document's structure each keep their
  // own message. The missing end tag is reported by local name: "<x:Relationships>" also gives
  // '</Relationships>'. Entries with a wrong checksum, flag or compressed data are added by hand
  // after the proper part has been removed.
  struct Case {
    const char* name;
    ZipWriter writer;
    std::string message;
  } cases[] = {
      {"no workbook relationships", package({{"xl/_rels/workbook.xml.rels", ""}}),
       "File not found 'xl/_rels/workbook.xml.rels'"},
      {"workbook cut after a tag", package({{"xl/workbook.xml", cut_workbook}}),
       eof + "workbook>'"},
      {"relationships cut", package({{"xl/_rels/workbook.xml.rels", "<Relationships>"}}),
       eof + "Relationships>'"},
      {"link relationships cut",
       package({{"xl/externalLinks/_rels/externalLink2.xml.rels", "<x:Relationships>"}}),
       eof + "Relationships>'"},
      {"workbook cut inside a tag", package({{"xl/workbook.xml", "<workbook><sheet name=\"a"}}),
       "Xml error: unexpected end of document inside a tag"},
      {"unknown entity in a target",
       package({{"xl/externalLinks/_rels/externalLink1.xml.rels",
                 link_rels("<Relationship Target=\"a&bad;.xlsx\"/>")}}),
       "Xml error: unrecognized entity: bad"},
      {"repeated Target",
       package({{"xl/externalLinks/_rels/externalLink1.xml.rels",
                 link_rels("<Relationship Target=\"a\" Target=\"b\"/>")}}),
       "Xml error: duplicate attribute: Target"},
      {"unquoted sheet name",
       package({{"xl/workbook.xml", "<workbook><sheet name=a/></workbook>"}}),
       "Xml error: attribute value not in quotes: name"},
      {"defined name holding an element first",
       package({{"xl/workbook.xml",
                 "<workbook><definedName name=\"n\"><x/>1</definedName></workbook>"}}),
       "Xml error: expected text content"},
      {"encrypted workbook part",
       package({{"xl/workbook.xml", ""}})
           .add({.name = "xl/workbook.xml", .data = "<workbook/>", .flags = 1}),
       "Zip error: unsupported Zip archive"},
      {"workbook part not deflate data",
       package({{"xl/workbook.xml", ""}})
           .add({.name = "xl/workbook.xml", .data = "<workbook/>", .stored_bytes = "\xFF\xFF\xFF"}),
       "Xml error: I/O error: invalid deflate data"},
      // The relationships are complete before the damage shows: the rest of the part is still
      // read and checked.
      {"CRC-32 mismatch after the last tag",
       package({{"xl/_rels/workbook.xml.rels", ""}})
           .add({.name = "xl/_rels/workbook.xml.rels", .data = "<Relationships/>\n", .crc32 = 1}),
       "Package error: part 'xl/_rels/workbook.xml.rels' is damaged: CRC-32 mismatch"},
      {"unsupported declared encoding",
       package({{"xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?><workbook/>"}}),
       "Xml error: unsupported encoding: EBCDIC-US"},
      {"defined name closed by another element's end tag",
       package({{"xl/workbook.xml", "<workbook><definedName name=\"n\"></x></workbook>"}}),
       "Xml error: expected text content"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_result(c.writer), c.message) << c.name;

  auto text_file = Xlsx::open(MemorySource::from_text("Name,Link\nA,B.xlsx\n"));
  ASSERT_FALSE(text_file);
  EXPECT_EQ(text_file.error().display(), "Zip error: invalid Zip archive");
}

// The links of a package, or its open's error.
std::vector<std::string> links_of(const ZipWriter& writer) {
  // A failed open gives a single element starting with "error: ", so a mismatch in a test prints
  // the reason and not just a different list.
  auto xlsx = Xlsx::open(writer.source());
  if (!xlsx) return {"error: " + xlsx.error().display()};
  return {xlsx->references().begin(), xlsx->references().end()};
}

// The target is inserted as raw bytes, which the encoding test relies on to pass text that is not
// UTF-8.
std::string external_target(std::string_view target) {
  return link_rels("<Relationship Id=\"rId1\" TargetMode=\"External\" Target=\"" +
                   std::string(target) + "\"/>");
}

// Each external reference leads through its relationship id to its part, and the part's own
// relationships to the linked file: whatever the parts are called, in the references' order.
TEST(Xlsx, ExternalLinksFoundThroughRelationships) {
  // The part numbers start at 0, have gaps and do not follow the ids. The target of rC contains
  // "." and "..", which have to be resolved before the part can be found.
  const std::string rels = link_rels(R"(
      <Relationship Id="rA" Target="externalLinks/externalLink0.xml"/>
      <Relationship Id="rB" Target="/xl/externalLinks/externalLink7.xml"/>
      <Relationship Id="rC" Target="./other/../externalLinks/externalLink3.xml"/>
      <Relationship Id="rD" Target="externalLinks/externalLink2.xml"/>)");
  // A stand-alone workbook with external references only, so the sheets and names of the default
  // one play no part.
  auto workbook = [](std::string references) {
    return "<workbook xmlns:r=\"r\"><externalReferences>" + references +
           "</externalReferences></workbook>";
  };
  // The last two entries have empty texts and so remove relationship parts. The default package
  // brings one for externalLink1 and one for externalLink2, and the latter would give the DDE link
  // a target it should not have.
  const Parts links = {
      {"xl/_rels/workbook.xml.rels", rels},
      {"xl/externalLinks/_rels/externalLink0.xml.rels", external_target("a.xlsx")},
      {"xl/externalLinks/_rels/externalLink7.xml.rels", external_target("b.xlsx")},
      {"xl/externalLinks/_rels/externalLink3.xml.rels", external_target("c.xlsx")},
      // A DDE link part: no relationships at all.
      {"xl/externalLinks/externalLink2.xml", "<externalLink><ddeLink/></externalLink>"},
      {"xl/externalLinks/_rels/externalLink1.xml.rels", ""},
      {"xl/externalLinks/_rels/externalLink2.xml.rels", ""},
  };
  using Strings = std::vector<std::string>;
  // The result follows the order of the references and not that of the ids or part numbers. A DDE
  // link, a reference without an id and one with an unknown id each add nothing, not even an empty
  // entry, and none of them fails the open.
  const struct {
    const char* name;
    std::string references;
    Strings links;
  } cases[] = {
      {"numbered from 0 and with gaps, in reference order",
       R"(<externalReference r:id="rB"/><externalReference r:id="rA"/><externalReference r:id="rC"/>)",
       {"b.xlsx", "a.xlsx", "c.xlsx"}},
      {"a DDE link without relationships among ordinary links",
       R"(<externalReference r:id="rA"/><externalReference r:id="rD"/><externalReference r:id="rB"/>)",
       {"a.xlsx", "b.xlsx"}},
      {"references without an id or with an unknown one",
       R"(<externalReference/><externalReference r:id="rZ"/><externalReference relationships:id="rC"/>)",
       {"c.xlsx"}},
  };
  for (const auto& c : cases) {
    // Each case gets its own copy, to which its workbook is added. The shared list stays as it is
    // for the next case.
    Parts parts = links;
    parts.emplace_back("xl/workbook.xml", workbook(c.references));
    EXPECT_EQ(links_of(package(parts)), c.links) << c.name;
  }
}

// Open Packaging lets a package keep its parts anywhere: without "xl/workbook.xml", the
// package's relationships name the workbook part, beside which its other parts lie.
TEST(Xlsx, WorkbookPartFoundThroughThePackageRelationships) {
  // The core-properties relationship comes first, so the workbook has to be picked by type and not
  // by position.
  const std::string package_rels = link_rels(
      R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>
         <Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/book/main.xml"/>)");
  ZipWriter writer;
  writer.deflated("_rels/.rels", package_rels)
      .deflated(
          "book/main.xml",
          "<workbook><sheet name=\"S\" r:id=\"s\"/><externalReference r:id=\"x\"/></workbook>")
      .deflated("book/_rels/main.xml.rels",
                link_rels(R"(<Relationship Id="s" Target="sheets/s.xml"/>
                             <Relationship Id="x" Target="links/l.xml"/>)"))
      .deflated("book/links/_rels/l.xml.rels", external_target("Prices.xlsx"))
      .deflated("book/sharedStrings.xml", "<sst><si><t>kept</t></si></sst>");
  auto xlsx = Xlsx::open(writer.source());
  ASSERT_TRUE(xlsx) << xlsx.error().display();
  EXPECT_EQ(xlsx->metadata().sheets, std::vector<std::string>{"S"});
  // The target is resolved against the folder of the workbook part, book/, and not against xl/.
  EXPECT_EQ(xlsx->sheet_parts()[0].second, "book/sheets/s.xml");
  EXPECT_EQ(std::vector<std::string>(xlsx->references().begin(), xlsx->references().end()),
            std::vector<std::string>{"Prices.xlsx"});
  // No relationship names the strings part. It is found by its usual name in the workbook's
  // folder.
  ASSERT_EQ(xlsx->shared_string_count(), 1u);
  EXPECT_EQ(xlsx->shared_string(0), "kept");

  // Without a workbook part anywhere the usual names stand: their relationships are required.
  ZipWriter lost;
  lost.deflated("book/main.xml", "<workbook/>");
  EXPECT_EQ(open_result(lost), "File not found 'xl/_rels/workbook.xml.rels'");
  lost.deflated("_rels/.rels", package_rels);
  EXPECT_EQ(open_result(lost), "File not found 'book/_rels/main.xml.rels'");
}

// A password-protected workbook is a compound file holding the encrypted package.
TEST(Xlsx, EncryptedWorkbookIsToldApartFromADamagedArchive) {
  using test_support::write_cfb;
  // The content does not matter here, since the streams are recognised by their names and nothing
  // is decrypted.
  const test_support::Bytes data(100, std::byte{7});
  auto encrypted = Xlsx::open(test_support::source_of(
      write_cfb({{"EncryptionInfo", data}, {"EncryptedPackage", data}}).bytes));
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error().display(), "Workbook is password protected");
  // A separate variant lets callers react to a password without comparing message texts.
  EXPECT_EQ(encrypted.error().debug(), "Password");
  // Another compound file is no package either, but no encrypted one.
  auto other = Xlsx::open(test_support::source_of(write_cfb({{"Workbook", data}}).bytes));
  // This compound file lacks the two encryption streams, so being a compound file must not be
  // enough to report a password.
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().display(), "Zip error: invalid Zip archive");
}

// Parts in other encodings than UTF-8 decode with the charset their declaration names.
TEST(Xlsx, PartsInOtherEncodings) {
  // The byte strings are raw text in the named charset, the last two columns what must come out as
  // UTF-8. The Shift_JIS name is the pair 95 5C, whose second byte is an ASCII backslash, so a
  // decoder working byte by byte would break it. Under the label ISO-8859-1 the byte 80 gives the
  // euro sign, as that label is read as windows-1252.
  const struct {
    const char* label;
    std::string name;
    std::string target;
    const char* sheet;
    const char* link;
  } cases[] = {
      {"windows-1250", "\x8A\xE8", "\xE8.xlsx", "Šč", "č.xlsx"},
      {"ISO-8859-2", "\xA1", "\xB1.xlsx", "Ą", "ą.xlsx"},
      {"Shift_JIS", "\x95\\", "\x82\xA0.xlsx", "表", "あ.xlsx"},
      {"ISO-8859-1", "\x80", "\xE9.xlsx", "€", "é.xlsx"},
  };
  for (const auto& c : cases) {
    const std::string declaration =
        "<?xml version=\"1.0\" encoding=\"" + std::string(c.label) + "\"?>";
    // The declaration is repeated in both parts because each part is decoded by its own.
    auto xlsx = Xlsx::open(
        package({{"xl/workbook.xml", declaration + "<workbook><sheet name=\"" + c.name +
                                         "\"/><externalReference r:id=\"rId4\"/></workbook>"},
                 {"xl/externalLinks/_rels/externalLink1.xml.rels",
                  declaration + external_target(c.target)}})
            .source());
    ASSERT_TRUE(xlsx) << c.label << ": " << xlsx.error().display();
    EXPECT_EQ(xlsx->metadata().sheets, std::vector<std::string>{c.sheet}) << c.label;
    EXPECT_EQ(xlsx->references()[0], c.link) << c.label;
  }
}

// The shared strings of a package whose shared-string part is `sst`, or the open's error.
std::vector<std::string> shared_strings_of(const std::string& sst) {
  // The failure takes the place of the list, so cases expecting strings and cases expecting an
  // error fit in one table.
  auto xlsx = Xlsx::open(package({{"xl/sharedStrings.xml", sst}}).source());
  if (!xlsx) return {"error: " + xlsx.error().display()};
  std::vector<std::string> strings;
  for (std::size_t i = 0; i < xlsx->shared_string_count(); ++i)
    strings.emplace_back(xlsx->shared_string(i));
  return strings;
}

// Text counts when it belongs to the item itself or to a rich text run, and phonetic text in rPh
// does not. A plain first t settles the item and what follows is ignored, while runs are joined
// until the item ends. Items with neither are dropped, so later strings move up by one position.
TEST(Xlsx, SharedStrings) {
  using Strings = std::vector<std::string>;
  // The count of 9 matches none of the cases. It shows that the attribute neither adds entries nor
  // causes an error.
  auto sst = [](std::string items) { return "<sst count=\"9\">" + items + "</sst>"; };
  struct Case {
    std::string part;
    Strings strings;
  } cases[] = {
      {"<si><t>abc</t></si><si><t/></si><si><t></t></si>", {"abc", "", ""}},
      {"<si><r><t>ab</t></r><r><rPr><b/></rPr><t>cd</t></r></si>", {"abcd"}},
      {"<si><t>X</t><rPh sb=\"0\" eb=\"1\"><t>Y</t></rPh><phoneticPr fontId=\"1\"/></si>", {"X"}},
      {"<si><r><t>a</t></r><rPh><t>Y</t></rPh><r><t>b</t></r></si>", {"ab"}},
      {"<si><rPh><t>Y</t></rPh><t>X</t></si>", {"X"}},
      {"<si/><si><b/></si><si><t>kept</t></si>", {"kept"}},  // items without text add nothing
      {"<si><r/></si>", {""}},  // a run without text still makes an entry
      {"<x:si><x:r><x:t>p</x:t></x:r><x:r><x:t>q</x:t></x:r></x:si><x:si><x:t>r</x:t></x:si>",
       {"pq", "r"}},
      {"<si><t>first</t><t>second</t><r><t>more</t></r></si>", {"first"}},
      {"<si><t xml:space=\"preserve\"> a &amp; b &#x263A; </t></si>", {" a & b \xE2\x98\xBA "}},
      {"<si><t>a<!-- c -->b</t></si>", {"a"}},
      {"<si><t><b/>x</t></si>", {"error: Xml error: expected text content"}},
      {"<si><t>bad &x;</t></si>", {"error: Xml error: unrecognized entity: x"}},
      {"\n <si><t>a</t></si>\n <si><t>\xFF</t></si>\n", {"a", "\xEF\xBF\xBD"}},
      {"<si><t>a</t> </si><si><t>b</t></si>", {"a", "b"}},
  };
  // Wraps the complete cases only. The ones in the next table bring their own opening tag, because
  // their point is that the part stops early.
  for (auto& c : cases) c.part = sst(c.part);
  // A part that ends inside an item, after complete markup, fails as "the document ends inside
  // a string item" does, wherever in the item it ends; one that ends inside markup is
  // malformed XML.
  const std::string inside_item = "error: Unexpected end of xml, expecting '</>'";
  // Inside an item the message has an empty element name, whereas between items it names sst. The
  // place of the cut therefore decides the text: after "</si>" the list is unfinished, before it
  // the item is.
  const Case cut[] = {
      {"<sst><si><t>a</t></si><si><r>", {inside_item}},
      {"<sst><si>", {inside_item}},
      {"<sst><si><t>abc</t>", {inside_item}},
      {"<sst><si><t>abc", {inside_item}},
      {"<sst><si><r><t>a</t></r><r><t>b", {inside_item}},
      {"<sst><si><t>x</t><rPh><t>y</t>", {inside_item}},
      {"<sst><si><t>ab</t", {"error: Xml error: unexpected end of document inside a tag"}},
      {"<sst><si><t>a</t></si>", {"error: Unexpected end of xml, expecting '</sst>'"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shared_strings_of(c.part), c.strings) << c.part;
  for (const auto& c : cut) EXPECT_EQ(shared_strings_of(c.part), c.strings) << c.part;
}

// Every kind of item, between plain items and spelt two ways ("<si>" and "<si >"): the rules
// of an item hold whatever markup it holds, however its tags are written.
TEST(Xlsx, SharedStringItems) {
  const struct {
    // Has to start with exactly "<si>", as the second spelling is made by cutting off those four
    // characters.
    std::string item;
    std::string strings;  // each string in brackets, or the error
  } cases[] = {
      {"<si><t>abc</t></si>", "[abc]"},
      {"<si><t/></si>", "[]"},
      {"<si><t></t></si>", "[]"},
      {"<si><b/></si>", ""},
      {"<si><r/></si>", "[]"},
      {"<si><r><t>ab</t></r><r><rPr><b/><sz val=\"11\"/></rPr><t>cd</t></r></si>", "[abcd]"},
      {"<si><t>X</t><rPh sb=\"0\" eb=\"1\"><t>Y</t></rPh><phoneticPr fontId=\"1\"/></si>", "[X]"},
      {"<si><r><t>a</t></r><rPh><t>Y</t></rPh><r><t>b</t></r></si>", "[ab]"},
      {"<si><rPh><t>Y</t></rPh><t>X</t></si>", "[X]"},
      {"<si><rPh/><t>X</t></si>", "[X]"},
      {"<si><rPh><t>Y</t></rPh></si>", ""},
      {"<si><x:t>p</x:t></si>", "[p]"},
      {"<si><x:r><x:t>p</x:t></x:r></si>", "[p]"},
      {"<si><t>first</t><t>second</t><r><t>more</t></r></si>", "[first]"},
      {"<si><r><t>a</t></r><t>b</t></si>", "[ab]"},
      {"<si><t a=\">\">q</t></si>", "[q]"},
      {"<si><t>a</t ></si>", "[a]"},
      {"<si><r><t>a</t></r></si >", "[a]"},
      {"<si>outside<t>a</t> </si>", "[a]"},
      {"<si><t xml:space=\"preserve\"> a &amp; b &#x263A; </t></si>", "[ a & b \xE2\x98\xBA ]"},
      {"<si><t xml:space=\"preserve\"> &amp;\xC3\xA9 </t><rPh><t>Y</t></rPh></si>",
       "[ &\xC3\xA9 ]"},
      {"<si><t>\xC3\xA9&lt;\xFF</t></si>", "[\xC3\xA9<\xEF\xBF\xBD]"},
      {"<si><t>a<!-- c -->b</t></si>", "[a]"},
      {"<si><t>a</t><!-- c --></si>", "[a]"},
      {"<si><t>a</t><?pi x?></si>", "[a]"},
      {"<si><t><![CDATA[x]]></t></si>", "error: Xml error: expected text content"},
      {"<si><t><b/>x</t></si>", "error: Xml error: expected text content"},
      {"<si><t>bad &x;</t></si>", "error: Xml error: unrecognized entity: x"},
      {"<si><t>cut &amp</t></si>", "error: Xml error: entity reference without ';'"},
      // The inner item's end tag ends the item; the outer one is passed over.
      {"<si><r><t>a</t></r><si><t>n</t></si></si>", "[an]"},
      {"<si><t>a</t><si/></si>", "[a]"},
      // An end tag that never comes takes the rest of the part with it: the part ends inside
      // the item.
      {"<si><t>a</si>", "error: Unexpected end of xml, expecting '</>'"},
      {"<si><r><t>a</r></si>", "error: Unexpected end of xml, expecting '</>'"},
  };
  // A known item before and after the tested one shows that reading ends in the right place. If
  // too much or too little were consumed, the second "z" would be lost or changed.
  const std::string plain = "<si><t>z</t></si>\n";
  for (const auto& c : cases) {
    // An error fails the whole open, so the neighbours do not appear next to it. An item without
    // text leaves just "[z][z]".
    const std::string expected =
        c.strings.starts_with("error: ") ? c.strings : "[z]" + c.strings + "[z]";
    // The blank in "<si >" is legal XML. Trying both spellings keeps a shortcut for the common
    // form from behaving differently from the general way.
    for (const std::string& item : {c.item, "<si >" + c.item.substr(4)}) {
      const auto strings = shared_strings_of("<sst>" + plain + item + plain + "</sst>");
      std::string got;
      for (const std::string& text : strings)
        got += text.starts_with("error: ") ? text : "[" + text + "]";
      EXPECT_EQ(got, expected) << item;
    }
  }
}

// Thousands of items of every length up to beyond the reader's window, plain and rich, so that
// items start and end at every offset of the window and the longest cannot be read whole.
TEST(Xlsx, SharedStringsOfEveryLengthAcrossWindows) {
  std::string part = "<sst>";
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 4000; ++i) {
    // Most lengths run from 0 to 299 and shift the start of each following item. Every 97th item
    // is much longer, up to 3977 * 7 = 27839 characters.
    std::string text(i % 97 == 0 ? i * 7 : i % 300, static_cast<char>('a' + i % 26));
    // Puts an entity and a two-byte character at the end of some texts, so that these too can fall
    // across a window boundary.
    if (i % 11 == 0) text += "&amp;\xC3\xA9";
    // Every 13th item is split into two runs and must come back joined, with the "!" of the second
    // run at the end.
    if (i % 13 == 0)
      part += "<si><r><t>" + text + "</t></r><r><t>!</t></r></si>";
    else
      part +=
          "<si><t" + std::string(i % 2 ? "" : " xml:space=\"preserve\"") + ">" + text + "</t></si>";
    // The filler is one letter repeated, so the entity occurs at most once and a single
    // replacement gives the decoded text. Item 0 has no filler at all and comes out as the
    // ampersand, the accented letter and "!".
    const auto amp = text.find("&amp;");
    if (amp != std::string::npos) text.replace(amp, 5, "&");
    expected.push_back(i % 13 == 0 ? text + "!" : text);
  }
  EXPECT_EQ(shared_strings_of(part + "</sst>"), expected);
}

TEST(Xlsx, ReadStringReturnsNothingForAnItemWithoutText) {
  const std::string xml = "<si><b/></si><si><r/></si>";
  // The stream reads from the characters of xml, which therefore has to live as long as the
  // reader.
  SpanStream input(std::as_bytes(std::span(xml.data(), xml.size())));
  XmlReader reader(input);
  // read_string expects the reader to stand just behind the item's start tag and uses the tag's
  // name to find its end. It reads through the end tag, so the following next() lands on the
  // second item.
  auto first = reader.next();
  auto none = xlsx::read_string(reader, first->name);
  ASSERT_TRUE(none);
  // No value and an empty string are different results. The first makes the caller leave the item
  // out, and the second still takes up an index that cells can refer to.
  EXPECT_EQ(*none, std::nullopt);
  auto second = reader.next();
  auto empty = xlsx::read_string(reader, second->name);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, std::optional<std::string>(""));
}

// One letter per cell format in order, D for a date and o for anything else, so that a whole style
// table compares as a short string.
std::string formats_of(const std::string& styles) {
  auto xlsx = Xlsx::open(package({{"xl/styles.xml", styles}}).source());
  if (!xlsx) return "error: " + xlsx.error().display();
  std::string kinds;
  for (const CellFormat f : xlsx->cell_formats()) kinds += f == CellFormat::Date ? 'D' : 'o';
  return kinds;
}

TEST(Xlsx, CellFormatKinds) {
  // 168 has no format code and counts as having an empty one, which the date rule accepts. 14 is a
  // built-in date id redefined here as a plain number, and the definition in the part goes first.
  const std::string numfmts =
      "<numFmts count=\"5\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"#,##0.00\"/><numFmt numFmtId=\"166\" "
      "formatCode=\"[h]:mm:ss\"/>"
      "<numFmt numFmtId=\"167\" formatCode=\"dd/mm/yyyy hh:mm\"/><numFmt numFmtId=\"168\"/>"
      "<numFmt numFmtId=\"14\" formatCode=\"0.00\"/></numFmts>";
  // In order: 22 is built in as a date, 164 is a date, 165 a number, 166 an elapsed time and not a
  // date, 167 a date, 168 the empty code and so a date, 14 redefined as a number, then one without
  // an id, the id 0, and one whose first id is 47, a built-in date. That spells DDooDDoooD.
  const std::string xfs =
      "<cellXfs><xf numFmtId=\"22\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
      "<xf numFmtId=\"166\"/><xf numFmtId=\"167\"/><xf numFmtId=\"168\"/><xf numFmtId=\"14\"/>"
      "<xf/><xf numFmtId=\"0\"/><xf bad numFmtId=\"47\" numFmtId=\"0\"/></cellXfs>";
  // A repeated numFmtId is an error in numFmt, where attributes are checked, yet in xf the first
  // one found decides. A definition that comes after cellXfs is too late: the kinds are fixed when
  // that list is read, so 14 stays a date in the prefixed case.
  struct Case {
    std::string styles;
    std::string kinds;  // D for Date, o for Other, or the error
  } cases[] = {
      // The last xf's malformed first attribute is passed over and its first numFmtId decides.
      {"<styleSheet>" + numfmts + xfs + "</styleSheet>", "DDooDDoooD"},
      // Only cellXfs counts; formats after it no longer apply.
      {"<x:styleSheet><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><x:cellXfs><x:xf "
       "numFmtId=\"14\"/>"
       "</x:cellXfs><numFmts><numFmt numFmtId=\"14\" formatCode=\"0\"/></numFmts></x:styleSheet>",
       "D"},
      {"<styleSheet><fonts/></styleSheet>", ""},
      {"<styleSheet><numFmts><numFmt numFmtId=\"1\" numFmtId=\"2\"/></numFmts></styleSheet>",
       "error: Xml error: duplicate attribute: numFmtId"},
      {"<styleSheet><cellXfs><xf/>", "error: Unexpected end of xml, expecting '</cellXfs>'"},
      {"<styleSheet><numFmts>", "error: Unexpected end of xml, expecting '</numFmts>'"},
      {"<styleSheet>", "error: Unexpected end of xml, expecting '</styleSheet>'"},
  };
  for (const auto& c : cases) EXPECT_EQ(formats_of(c.styles), c.kinds) << c.styles;
}

// The custom rule is narrow. Codes with a quoted word, a second section, AM/PM or a bracketed part
// come out as not a date, even where they contain date letters. An empty code counts as a date.
// Built-in ids are compared as text, so "014" and " 14" do not match.
TEST(Xlsx, DateFormatRules) {
  using xlsx::is_builtin_date_format_id;
  using xlsx::is_custom_date_format;
  for (const char* code : {"", "yyyy-mm-dd", "dd/mm/yyyy hh:mm", "h:mm:ss", "d.m.y", "mm\\-dd"})
    EXPECT_TRUE(is_custom_date_format(code)) << code;
  for (const char* code :
       {"[h]:mm:ss", "0.00", "yyyy-mm-dd;@", "\"Date\" yyyy", "h:mm AM/PM", "[$-409]d-mmm", "#"})
    EXPECT_FALSE(is_custom_date_format(code)) << code;
  for (const char* id : {"14", "15", "16", "17", "18", "19", "20", "21", "22", "45", "46", "47"})
    EXPECT_TRUE(is_builtin_date_format_id(id)) << id;
  for (const char* id : {"0", "13", "23", "44", "48", "014", " 14", "14 ", ""})
    EXPECT_FALSE(is_builtin_date_format_id(id)) << id;
}

TEST(Xlsx, ErrorMessages) {
  // The number bases differ by variant: the alphanumeric error prints hex without padding, so 0x0B
  // gives B, while the column error prints decimal, so 0x31 gives 49. The 't' attribute is quoted
  // with escapes, and Unexpected passes its text through without any prefix.
  const std::pair<XlsxError, std::string> cases[] = {
      {XlsxError(IoError::UnexpectedEof{}), "I/O error: failed to fill whole buffer"},
      {XlsxError(ZipError(ZipError::InvalidArchive{})), "Zip error: invalid Zip archive"},
      {XlsxError(ZipError(ZipError::UnsupportedArchive{})), "Zip error: unsupported Zip archive"},
      {XlsxError(ZipError(IoError::NotRegularFile{})), "Zip error: Not a regular file"},
      {XlsxError(VbaError(IoError::EntryData{EntryFault::CrcMismatch})),
       "Vba error: I/O error: CRC-32 mismatch"},
      {XlsxError(XmlError(XmlError::TextExpected{})), "Xml error: expected text content"},
      {XlsxError(XlsxError::ParseFloat{NumberParseError::Invalid}),
       "Parse float error: invalid float literal"},
      {XlsxError(XlsxError::ParseInt{NumberParseError::Empty}),
       "Parse integer error: cannot parse integer from empty string"},
      {XlsxError(XlsxError::XmlEof{""}), "Unexpected end of xml, expecting '</>'"},
      {XlsxError(XlsxError::UnexpectedNode{"row"}), "Expecting 'row' node"},
      {XlsxError(XlsxError::FileNotFound{"xl/a.xml"}), "File not found 'xl/a.xml'"},
      {XlsxError(XlsxError::Alphanumeric{0x3A}), "Expecting alphanumeric character, got 3A"},
      {XlsxError(XlsxError::Alphanumeric{0x0B}), "Expecting alphanumeric character, got B"},
      {XlsxError(XlsxError::NumericColumn{0x31}),
       "Numeric character is not allowed for column name, got 49"},
      {XlsxError(XlsxError::DimensionCount{3}), "Range dimension must be lower than 2. Got 3"},
      {XlsxError(XlsxError::CellTAttribute{"a\"b\\\n"}),
       "Unknown cell 't' attribute: \"a\\\"b\\\\\\n\""},
      {XlsxError(XlsxError::CellRAttribute{}), "Cell missing 'r' attribute"},
      {XlsxError(XlsxError::Unexpected{"as is"}), "as is"},
      {XlsxError(XlsxError::CellError{"#OOPS"}), "Unsupported cell error value '#OOPS'"},
      {XlsxError(XlsxError::Package{PackageError::PartTooLarge{"xl/styles.xml", 300}}),
       "Package error: part 'xl/styles.xml' declares 300 bytes, more than its package can hold"},
  };
  for (const auto& [error, message] : cases) EXPECT_EQ(error.display(), message);
  EXPECT_EQ(XlsxError(ZipError(ZipError::InvalidArchive{})).debug(), "Zip(InvalidArchive)");
  EXPECT_EQ(XlsxError(XlsxError::XmlEof{"workbook"}).debug(), "XmlEof(\"workbook\")");
  EXPECT_EQ(XlsxError(XlsxError::Package{PackageError::UnexpectedEnd{"sst"}}).debug(),
            "Package(UnexpectedEnd(\"sst\"))");
}

// Whether a package error converts into the XlsxError variant `Kind`.
template <class Kind>
bool converts_to(PackageError error) {
  // Asks for the variant and not the text, since different variants could produce the same
  // wording.
  return std::holds_alternative<Kind>(XlsxError(std::move(error)).value());
}

// A package error becomes the variant of the same meaning, so that every message of those
// stays as it was; only the kinds that have none are wrapped whole.
TEST(Xlsx, PackageErrorsConvertByKind) {
  EXPECT_TRUE(converts_to<XlsxError::Zip>(ZipError(ZipError::InvalidArchive{})));
  EXPECT_TRUE(converts_to<XlsxError::Xml>(XmlError(XmlError::TextExpected{})));
  EXPECT_TRUE(converts_to<XlsxError::FileNotFound>(PackageError::PartNotFound{"a"}));
  EXPECT_TRUE(converts_to<XlsxError::XmlEof>(PackageError::UnexpectedEnd{"a"}));
  EXPECT_TRUE(converts_to<XlsxError::Package>(PackageError::PartTooLarge{"a", 1}));
  EXPECT_TRUE(
      converts_to<XlsxError::Package>(PackageError::DamagedPart{"a", IoError::UnexpectedEof{}}));

  // The name has to come along in the conversion, or the message would no longer tell which part
  // is missing.
  const XlsxError missing(PackageError(PackageError::PartNotFound{"xl/a.xml"}));
  EXPECT_EQ(std::get<XlsxError::FileNotFound>(missing.value()).name, "xl/a.xml");
  const XlsxError cut(PackageError(PackageError::UnexpectedEnd{"sst"}));
  EXPECT_EQ(std::get<XlsxError::XmlEof>(cut.value()).name, "sst");
}

// A deflate stream of `mebibytes` MiB of zeros: one compressed mebibyte, flushed so that no
// reference reaches back before it, repeated, then an empty final block.
std::string zero_bomb(int mebibytes) {
  // A full flush ends the block on a byte boundary and resets the dictionary, which is what allows
  // copies of it to be placed one after another. Just one mebibyte is ever compressed, however
  // large the result inflates.
  const std::string block = test_support::deflate_raw(std::string(1 << 20, '\0'), Z_FULL_FLUSH);
  std::string bomb;
  for (int i = 0; i < mebibytes; ++i) bomb += block;
  // A deflate stream must end with a block marked final, and these two bytes are an empty one. The
  // length is given because the second byte is zero and would otherwise end the string.
  return bomb + std::string("\x03\x00", 2);
}

// The package error inside an open's failure, which must be the Package variant.
std::optional<PackageError> package_error_of(const ZipWriter& writer) {
  auto xlsx = Xlsx::open(writer.source());
  // A successful open and any other kind of error both give no value, so the caller's ASSERT fails
  // before anything is read from it.
  if (xlsx || !std::holds_alternative<XlsxError::Package>(xlsx.error().value())) return {};
  return std::get<XlsxError::Package>(xlsx.error().value()).error;
}

// The package's own failures that no other variant means: a part refused by the budget, and a
// part whose data is damaged after its last tag; entry damage met while the XML is read stays
// an XML error.
TEST(Xlsx, PackageFailuresNameThePart) {
  // The data is a few bytes long and just the declared size is excessive, 257 MiB against an
  // allowance of 256 MiB for a small package. The refusal must come from the declaration, before
  // any inflating.
  const auto refused = package_error_of(package({{"xl/styles.xml", ""}})
                                            .add({.name = "xl/styles.xml",
                                                  .data = "<styleSheet/>",
                                                  .uncompressed_size = std::uint64_t{257} << 20}));
  ASSERT_TRUE(refused && refused->is<PackageError::PartTooLarge>());
  EXPECT_EQ(std::get<PackageError::PartTooLarge>(refused->value()).name, "xl/styles.xml");

  // The 20000 spaces keep the end of the data well away from the last tag. The document is
  // complete when the checksum is finally compared, so the fault belongs to the part and not to
  // its XML.
  const auto damaged = package_error_of(package({{"xl/workbook.xml", ""}})
                                            .add({.name = "xl/workbook.xml",
                                                  .data = "<workbook/>" + std::string(20000, ' '),
                                                  .crc32 = 1}));
  ASSERT_TRUE(damaged && damaged->is<PackageError::DamagedPart>());
  const auto& damage = std::get<PackageError::DamagedPart>(damaged->value());
  EXPECT_EQ(damage.name, "xl/workbook.xml");
  EXPECT_EQ(damage.error, IoError(IoError::EntryData{EntryFault::CrcMismatch}));

  // The declared 100 bytes run out inside the workbook element, while the parser still waits for
  // the end tag. The same kind of entry damage therefore surfaces as an XML error.
  auto inside = Xlsx::open(package({{"xl/workbook.xml", ""}})
                               .add({.name = "xl/workbook.xml",
                                     .data = "<workbook>" + std::string(20000, ' ') + "</workbook>",
                                     .uncompressed_size = 100})
                               .source());
  ASSERT_FALSE(inside);
  ASSERT_TRUE(std::holds_alternative<XlsxError::Xml>(inside.error().value()));
  EXPECT_EQ(inside.error().display(),
            "Xml error: I/O error: entry data longer than its declared size");
}

TEST(Xlsx, DamagedPackagesFailWithoutCrashing) {
  // A shared-string part that would inflate to 2 GiB but declares 64 KiB stops there.
  const std::string bomb_bytes = zero_bomb(2048);
  // The declared size is 65536 bytes. Inflating has to stop when it is exceeded, as the
  // declaration cannot be relied on to limit the output.
  auto bomb = package().add(
      {.name = "xl/sharedStrings.xml", .stored_bytes = bomb_bytes, .uncompressed_size = 1 << 16});
  EXPECT_EQ(open_result(bomb), "Xml error: I/O error: entry data longer than its declared size");
  // Declaring the 2 GiB honestly, in a package of 2 MiB, it is refused before it is inflated:
  // the parts read by the open may declare 256 MiB, or 100 times the package's size.
  EXPECT_EQ(open_result(package({{"xl/externalLinks/_rels/externalLink1.xml.rels", ""}})
                            .add({.name = "xl/externalLinks/_rels/externalLink1.xml.rels",
                                  .stored_bytes = bomb_bytes,
                                  .uncompressed_size = std::uint64_t{2048} << 20})),
            "Package error: part 'xl/externalLinks/_rels/externalLink1.xml.rels' declares "
            "2147483648 bytes, more than its package can hold");

  // Every cut of the package and every damaged byte of it: an error or an open, never a crash.
  const auto bytes =
      package({{"xl/sharedStrings.xml", "<sst><si><t>a</t></si></sst>"},
               {"xl/styles.xml", "<styleSheet><cellXfs><xf/></cellXfs></styleSheet>"}})
          .bytes();
  // A zip is read from the directory at its end, so each shortened file has lost something the
  // open needs and must fail.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    auto xlsx = Xlsx::open(std::make_unique<MemorySource>(
        std::vector(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size))));
    EXPECT_FALSE(xlsx) << size;
  }
  // Here the result is not checked, because damage to a byte the reader does not use still lets
  // the open succeed. The point is that every position is run.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    auto damaged = bytes;
    // The mask is not zero, so the byte really changes at each position.
    damaged[at] ^= std::byte{0x5A};
    (void)Xlsx::open(std::make_unique<MemorySource>(std::move(damaged)));
  }

  // The workbook part cut at every byte: an XML error or a missing end tag, never success.
  for (std::size_t size = 0; size < kWorkbook.size() - 1; ++size) {
    const std::string message =
        open_result(package({{"xl/workbook.xml", kWorkbook.substr(0, size) + " "}}));
    EXPECT_TRUE(message.starts_with("Xml error: ") || message.starts_with("Unexpected end of xml"))
        << size << ": " << message;
  }
}

TEST(Xlsx, OpensThroughTheReaderFront) {
  // The folder has a fixed name. Creating it again is harmless if it already exists, and the files
  // are overwritten, so leftovers of an earlier run do not disturb this one.
  const auto folder = std::filesystem::temp_directory_path() / "quorvine_xlsx_test";
  std::filesystem::create_directories(folder);
  const auto bytes = package().bytes();
  for (const char* name : {"Book1.xlsm", "BOOK1.XLSX", "no_extension"}) {
    const auto path = folder / name;
    // The stream is a temporary and closes at the end of the statement, so the file is complete on
    // disk before it is opened below.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    auto sheets = open_workbook_auto(path.string());
    ASSERT_TRUE(sheets) << name << ": " << sheets.error().display();
    // The extension is matched regardless of case, and a file without one is recognised by its
    // content.
    EXPECT_TRUE(std::holds_alternative<Xlsx>(sheets->reader())) << name;
    EXPECT_EQ(sheets->references().size(), 4u) << name;
    // The same from bytes already read: the path only chooses the reader.
    auto held = open_workbook_auto((folder / "gone" / name).string(), bytes);
    // The folder "gone" is never created, so success shows that the path is not opened when the
    // bytes are given.
    ASSERT_TRUE(held) << name << ": " << held.error().display();
    EXPECT_EQ(held->references().size(), 4u) << name;
  }
  // One hundred zero bytes under an unknown extension match no format, neither by name nor by
  // content.
  auto not_a_workbook = open_workbook_auto("any.dat", std::vector<std::byte>(100));
  ASSERT_FALSE(not_a_workbook);
  EXPECT_EQ(not_a_workbook.error().display(), "Cannot detect file format");
  auto missing = open_workbook_auto((folder / "missing.xlsx").string());
  ASSERT_FALSE(missing);
  // The extension selects the reader, so the message carries its name. The rest comes from the
  // operating system and differs between platforms, which is why just the beginning is compared.
  EXPECT_TRUE(missing.error().display().starts_with("Xlsx error: I/O error: "))
      << missing.error().display();
  std::filesystem::remove_all(folder);
}

// Runs each stored input through the fuzz target's entry function, so that inputs found earlier
// are tried again with the unit tests.
TEST(Xlsx, FuzzCorporaReplay) { test_support::replay_corpus("xlsx", XlsxFuzzOneInput); }

}  // namespace
}  // namespace workbook_reader

namespace workbook_reader {
namespace {

// Alternates texts of just over 3 MiB with texts of two characters, so that large and small ones
// share blocks and new blocks start between them. Pushed in pairs, text i lies at 2 * i and 2 * i
// + 1. Reading happens after the last push, which shows that later blocks leave earlier texts
// intact.
TEST(SharedStringsStore, ItemsKeepTheirTextAcrossBlocks) {
  StringTable strings;
  const std::string big(3 << 20, 'x');  // three of these fill a block
  for (int i = 0; i < 10; ++i) {
    strings.push(big + std::to_string(i));
    strings.push("s" + std::to_string(i));
  }
  ASSERT_EQ(strings.size(), 20u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(strings[2 * i], big + std::to_string(i));
    EXPECT_EQ(strings[2 * i + 1], "s" + std::to_string(i));
  }
}

// Every thousandth text is empty, 300 in all. An empty text takes no space for characters, but it
// must still take an index, or all later ones would shift.
TEST(SharedStringsStore, ManyItemsAcrossEntryBlocks) {
  StringTable strings;
  constexpr std::size_t count = 300'000;  // past the first few entry blocks and text blocks
  for (std::size_t i = 0; i < count; ++i)
    strings.push((i % 1000 == 0) ? std::string() : "item " + std::to_string(i));
  ASSERT_EQ(strings.size(), count);
  // ASSERT stops at the first wrong text. With EXPECT one shifted index could print hundreds of
  // thousands of failures.
  for (std::size_t i = 0; i < count; ++i)
    ASSERT_EQ(strings[i], (i % 1000 == 0) ? std::string() : "item " + std::to_string(i)) << i;
}

}  // namespace
}  // namespace workbook_reader
