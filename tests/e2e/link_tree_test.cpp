// Whole link trees from folders of linked .xlsx workbooks, through the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "date_time.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/workbook_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace quorvine::test_support {
namespace {
namespace fs = std::filesystem;

std::string modif_text(const std::string& path) {
  return format_utc(platform::file_facts(path).value().modif);
}

// The expected object of a file's first arrival; its root time is the modification time of
// `root_time_of` (the file itself when empty).
std::string direct(const std::string& path, const std::vector<std::string>& refs,
                   const std::string& root_time_of = "") {
  std::string json = R"({"type":"Direct","path":)" + json_quoted(canonical(path)) + R"(,"refs":[)";
  for (std::size_t i = 0; i < refs.size(); ++i) json += (i ? "," : "") + refs[i];
  return json + R"(],"owner":)" + json_quoted(platform::file_facts(path).value().owner) +
         R"(,"modif":")" + modif_text(path) + R"(","root_modif":")" +
         modif_text(root_time_of.empty() ? path : root_time_of) + R"("})";
}

std::string cyclic(const std::string& path) {
  return R"({"type":"Cyclic","path":)" + json_quoted(canonical(path)) + "}";
}

std::string broken(const std::string& requested) {
  return R"({"type":"Broken","path":)" + json_quoted(requested) + "}";
}

void age(const std::string& path, int days) {
  fs::last_write_time(fs::u8path(path),
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
}

class LinkTree : public ::testing::Test {
 protected:
  std::string book(const std::string& name, const std::vector<std::string>& targets, int days) {
    const std::string path = dir.write(name, xlsx_linking_to(targets));
    age(path, days);
    return path;
  }
  TempDir dir;
};

TEST_F(LinkTree, CyclesSharedFilesSelfLinksAndBrokenLinks) {
  const auto a = book("A.xlsx", {"B.xlsx", "C.xlsx", "Missing.xlsx"}, 1);
  const auto b = book("B.xlsx", {"D.xlsx"}, 10);
  const auto c = book("C.xlsx", {"D.xlsx", "T.txt", "C.xlsx"}, 5);
  const auto d = book("D.xlsx", {"A.xlsx"}, 20);
  const auto s = book("S.xlsx", {"S.xlsx", "T.txt"}, 2);
  const auto t = dir.write("T.txt", "not a workbook");

  const auto result = run_quorvine({dir.path().string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string expected_lines = "Error: Failed to open the workbook at '" + canonical(t) +
                                     "' @ " + t + "\n" + "Error: " + os_error_text(2) + " @ " +
                                     (dir / "Missing.xlsx") + "\n";
  // D is reached first through B, so C's link to it is Cyclic; everything in A's tree takes
  // A's time as its root time. B, C and D are not roots: A's tree holds them.
  const std::string expected_document =
      "[" +
      direct(a, {direct(b, {direct(d, {cyclic(a)}, a)}, a),
                 direct(c, {cyclic(d), broken(t), cyclic(c)}, a), broken(dir / "Missing.xlsx")}) +
      "," + direct(s, {cyclic(s), cyclic(t)}) + "]";
  EXPECT_EQ(result.out, expected_lines + expected_document);
}

TEST_F(LinkTree, RootTimesAreRaisedThroughAChainAndByLaterNewerLinks) {
  const auto old_root = book("a_old.xlsx", {"c.xlsx"}, 30);
  const auto new_root = book("b_new.xlsx", {"c.xlsx"}, 1);
  const auto c = book("c.xlsx", {"e.xlsx"}, 60);
  const auto e = book("e.xlsx", {}, 90);
  const auto result = run_quorvine({dir.path().string()});
  // c and e are first reached from the old root, then raised with everything below c when the
  // newer workbook links to c; their own times stay.
  EXPECT_EQ(result.out, "[" + direct(old_root, {direct(c, {direct(e, {}, new_root)}, new_root)}) +
                            "," + direct(new_root, {cyclic(c)}) + "]");
}

TEST_F(LinkTree, RelativeLinksWithEitherSeparatorEscapedSpacesAndFileUris) {
  const auto prices = book("Shared Files/Prices.xlsx", {}, 3);
  const auto rates = book("Shared Files/R\xC3\xA9sultats & Rates.xlsx", {}, 3);
  std::string uri = canonical(rates);
#ifdef _WIN32
  std::replace(uri.begin(), uri.end(), '\\', '/');
  uri = "file:///" + uri;
#else
  uri = "file://" + uri;
#endif
  // A URI reference escapes its space and its non-ASCII letters.
  std::string escaped_uri;
  for (const char ch : uri) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == ' ' || byte >= 0x80) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      escaped_uri += hex;
    } else {
      escaped_uri += ch;
    }
  }
  const auto index =
      book("Books/Index.xlsx",
           {"..\\Shared%20Files\\Prices.xlsx", escaped_uri, "../Shared%20Files/Prices.xlsx"}, 1);
  const auto result = run_quorvine({index});
  EXPECT_EQ(
      result.out,
      "[" + direct(index, {direct(prices, {}, index), direct(rates, {}, index), cyclic(prices)}) +
          "]");
}

TEST_F(LinkTree, HardAndSymbolicLinksLeadToOneNode) {
  const auto target = book("Target.xlsx", {}, 4);
  fs::create_hard_link(fs::u8path(target), dir.path() / "Hard.xls");
  std::vector<std::string> links = {"Target.xlsx", "Hard.xls"};
#ifndef _WIN32  // Wine cannot make symbolic links
  fs::create_symlink(fs::u8path(target), dir.path() / "Soft.ods");
  links.push_back("Soft.ods");
#endif
  const auto index = book("Index.xlsx", links, 1);
  const auto result = run_quorvine({index});
  std::vector<std::string> expected_refs = {direct(target, {}, index), cyclic(target)};
  if (links.size() == 3) expected_refs.push_back(cyclic(target));
  EXPECT_EQ(result.out, "[" + direct(index, expected_refs) + "]");
}

TEST_F(LinkTree, LegacyAndOpenXmlWorkbooksLinkToEachOther) {
  // Index.xls -> ..\Data\Prices.xlsx (encoded path) -> Rates.xls -> Index.xls (a plain
  // relative name after the producers' leading NUL) and the missing Old.xls.
  const auto index_path = dir.write("Books/Index.xls", xls_linking_to({u"\x01\x04"
                                                                       u"Data\x03"
                                                                       u"Prices.xlsx"}));
  const auto prices = book("Data/Prices.xlsx", {"Rates.xls"}, 2);
  const auto rates = dir.write("Data/Rates.xls", xls_linking_to({u"\x01\x04"
                                                                 u"Books\x03"
                                                                 u"Index.xls",
                                                                 u"Old.xls"}));
  age(index_path, 1);
  age(rates, 3);
  const auto result = run_quorvine({"-r", dir.path().string()});
#ifdef _WIN32
  const std::string old = (dir / "Data") + "\\Old.xls";
#else
  const std::string old = (dir / "Data") + "/Old.xls";
#endif
  EXPECT_EQ(
      result.out,
      "Error: " + os_error_text(2) + " @ " + old + "\n[" +
          direct(index_path,
                 {direct(prices, {direct(rates, {cyclic(index_path), broken(old)}, index_path)},
                         index_path)}) +
          "]");
}

// Link texts as other producers write them: an .xls SupBook of NUL alone (no file), a path
// separated by U+0003 without the mark, an .xlsx target whose escaped NUL would cut it short.
TEST_F(LinkTree, LinkTextsOfOtherProducers) {
  const auto target = book("Sub/Target.xlsx", {}, 3);
  const auto legacy =
      dir.write("Legacy.xls", xls_linking_to({std::u16string(1, u'\0'), u"Sub\x03Target.xlsx"}));
  age(legacy, 1);
  const auto index = book("Index.xlsx", {"Sub/Target.xlsx%00.xlsx"}, 2);
  const auto result = run_quorvine({dir.path().string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Error: The link names no file path @ Sub/Target.xlsx%00.xlsx\n[" +
                            direct(index, {broken("Sub/Target.xlsx%00.xlsx")}) + "," +
                            direct(legacy, {direct(target, {}, legacy)}) + "]");
}

// A folder of .xlsx, .xls and .ods workbooks: the .ods ones open as Direct leaves, linked from
// either kind of workbook, and so does one whose name has no extension, which only the last
// reader of the trial order accepts. The .ods files met by the walk are in Book's tree already.
TEST_F(LinkTree, OpenDocumentSpreadsheetsAreDirectLeaves) {
  const auto data = dir.write("Data.ods", ods_workbook());
  const auto figures = dir.write("Archive/Figures", ods_workbook());
  const auto other = dir.write("Other.ods", ods_workbook());
  const auto legacy = dir.write("Legacy.xls", xls_linking_to({u"Other.ods"}));
  const auto index = book("Book.xlsx", {"Data.ods", "Archive/Figures", "Legacy.xls"}, 1);
  for (const auto& path : {data, figures, other, legacy}) age(path, 2);
  const auto result = run_quorvine({"-r", dir.path().string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "[" +
                            direct(index, {direct(data, {}, index), direct(figures, {}, index),
                                           direct(legacy, {direct(other, {}, index)}, index)}) +
                            "]");
  EXPECT_EQ(result.err, "");
}

// Binary workbooks open as Direct leaves: one named .xlsb, one whose upper-case extension sends
// it through the trial order. The walk does not collect them, so only the links reach them.
TEST_F(LinkTree, BinaryWorkbooksAreDirectLeaves) {
  const auto data = dir.write("Data.xlsb", xlsb_workbook());
  const auto upper = dir.write("BOOK.XLSB", xlsb_workbook());
  const auto index = book("Book.xlsx", {"Data.xlsb", "BOOK.XLSB"}, 1);
  for (const auto& path : {data, upper}) age(path, 2);
  const auto result = run_quorvine({dir.path().string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "[" + direct(index, {direct(data, {}, index), direct(upper, {}, index)}) + "]");
  EXPECT_EQ(result.err, "");
}

#ifndef _WIN32
// On POSIX a path that starts with two separators names what it names with one, so a UNC path
// made of the test folder's own names leads there: Excel's file URI of it and WPS's encoded
// form lead to the same file as the plain form.
TEST_F(LinkTree, UncPathsInFileUrisAndWpsFormNameTheirFile) {
  const auto target = book("Target.xlsx", {}, 3);
  std::string unc = "\\" + canonical(target).substr(1);
  std::replace(unc.begin(), unc.end(), '/', '\\');
  std::u16string wps = u"\x01\x03";
  for (const char c : canonical(target)) wps += c == '/' ? u'\x03' : static_cast<char16_t>(c);
  const auto uri = book("Uri.xlsx", {"file:///" + unc}, 1);
  const auto legacy =
      dir.write("Wps.xls", xls_linking_to({wps, std::u16string(unc.begin(), unc.end())}));
  age(legacy, 2);
  const auto result = run_quorvine({uri, legacy});
  EXPECT_EQ(result.out, "[" + direct(uri, {direct(target, {}, uri)}) + "," +
                            direct(legacy, {cyclic(target), cyclic(target)}) + "]");
}

// Link texts come from untrusted files: their control characters reach no terminal raw.
TEST_F(LinkTree, ControlCharactersInDiagnosticLinesAreEscaped) {
  const auto bad = dir.write("Bad\x1b]0;x\x07.xlsx", "not a workbook");
  const auto esc = book("Esc.xlsx", {"A\x1b[31mB.xlsx"}, 1);
  const auto result = run_quorvine({dir.path().string()});
  const std::string shown_bad = dir / "Bad\\x1b]0;x\\x07.xlsx";
  const std::string lines = "Root node error: Failed to open the workbook at '" + shown_bad +
                            "' @ " + shown_bad + "\nError: " + os_error_text(2) + " @ " +
                            (dir / "A\\x1b[31mB.xlsx") + "\n[";
  EXPECT_EQ(result.out.substr(0, lines.size()), lines);
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);  // nor in the document
  EXPECT_EQ(result.out.find('\x07'), std::string::npos);
}

// Links through a linked folder, a ".." after it (which leaves the folder linked to), and a
// linked workbook met by the walk: every path is the one the system resolves.
TEST_F(LinkTree, PathsThroughSymbolicLinksAreTheSystemsCanonicalPaths) {
  const auto a =
      book("real/A.xlsx", {"../alias/B.xlsx", "../alias/../real/C.xlsx", "Link.xlsx"}, 1);
  const auto b = book("real2/B.xlsx", {"../real/A.xlsx"}, 5);
  const auto c = book("real/C.xlsx", {}, 7);
  fs::create_directory_symlink(dir.path() / "real2", dir.path() / "alias");
  fs::create_symlink("../real2/B.xlsx", dir.path() / "real/Link.xlsx");
  for (const auto& path : {a, b, c, dir / "alias/B.xlsx", dir / "real/Link.xlsx"})
    EXPECT_EQ(canonical(path), fs::canonical(fs::u8path(path)).string());

  const auto result = run_quorvine({"-r", dir.path().string()});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "[" + direct(a, {direct(b, {cyclic(a)}, a), direct(c, {}, a), cyclic(b)}) + "]");
}

// A symbolic link to a name that is not valid UTF-8 leads to a path the document cannot hold:
// the walk reports the link as it reports the name itself and goes on, a workbook that links to
// it gets a Broken link, and naming it on the command line skips it the same way.
TEST_F(LinkTree, SymbolicLinksToNamesWithoutUnicodeFormAreSkippedOrBroken) {
  book("hidden\xFF.xlsx", {}, 3);
  ASSERT_EQ(::symlink("hidden\xFF.xlsx", (dir / "link.xlsx").c_str()), 0);
  const auto index = book("index.xlsx", {"link.xlsx"}, 1);
  const std::string skipped =
      "Skipping a path that is not valid Unicode: " + canonical(dir.path().string()) +
      "/hidden\xEF\xBF\xBD.xlsx\n";

  const auto walked = run_quorvine({dir.path().string()});
  EXPECT_EQ(walked.status, 0);
  EXPECT_EQ(walked.err, skipped + skipped);  // the name itself, and the link to it
  EXPECT_EQ(walked.out, "Error: The file's canonical path is not valid Unicode @ " +
                            (dir / "link.xlsx") + "\n[" +
                            direct(index, {broken(dir / "link.xlsx")}) + "]");

  const auto named = run_quorvine({dir / "link.xlsx", index});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.err, skipped);
  EXPECT_EQ(named.out.substr(named.out.find('[')),
            "[" + direct(index, {broken(dir / "link.xlsx")}) + "]");
}

TEST_F(LinkTree, LinksToFifosAndFoldersAreBrokenWithoutBlocking) {
  ASSERT_EQ(::mkfifo((dir / "pipe.xlsx").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder.xlsx");
  const auto index = book("Index.xlsx", {"pipe.xlsx", "folder.xlsx"}, 1);
  const auto result = run_quorvine({index});
  EXPECT_EQ(result.out,
            "Error: Not a regular file @ " + (dir / "pipe.xlsx") + "\n" +
                "Error: " + os_error_text(21) + " @ " + (dir / "folder.xlsx") + "\n[" +
                direct(index, {broken(dir / "pipe.xlsx"), broken(dir / "folder.xlsx")}) + "]");
}
#endif

}  // namespace
}  // namespace quorvine::test_support
