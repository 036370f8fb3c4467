/*
 * Checks how the text of a link becomes a file path, and when the long-path prefix of Windows may
 * be dropped. resolve_link joins the text to the folder of the workbook under the rules of the
 * given PathStyle, so both styles are tested on one platform. Its last argument says whether
 * percent escapes are decoded first. A text that names no file comes back as an error holding that
 * text.
 */
#include "link_resolution.h"

#include <gtest/gtest.h>

#include <span>

#include "platform/long_path.h"

namespace quorvine {
namespace {

struct Case {
  const char* text;
  const char* expected;
};

// An ASSERT leaves just this helper, before the missing path would be read; the calling test goes
// on with its next statement.
void expect_resolved(std::span<const Case> cases, const char* workbook, PathStyle style,
                     bool percent_encoded = false) {
  for (const Case& c : cases) {
    const LinkPath got = resolve_link(c.text, workbook, style, percent_encoded);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

TEST(LinkResolution, WindowsRules) {
  static const Case cases[] = {
      {"file:///C:/Data/Prices.xlsx", "C:/Data/Prices.xlsx"},
      {"file:///\\\\server\\share\\Prices.xlsx", "\\\\server\\share\\Prices.xlsx"},
      {"file://server/share/Prices.xlsx", "D:\\Books\\share/Prices.xlsx"},  // host dropped
      {"Prices.xlsx", "D:\\Books\\Prices.xlsx"},
      {"../Shared/Prices.xlsx", "D:\\Books\\../Shared/Prices.xlsx"},
      {"..\\Shared\\Prices.xlsx", "D:\\Books\\..\\Shared\\Prices.xlsx"},
      {"C:\\Other\\Prices.xlsx", "C:\\Other\\Prices.xlsx"},
      {"\\\\server\\share\\Prices.xlsx", "\\\\server\\share\\Prices.xlsx"},
      {"\\Root\\Prices.xlsx", "D:\\Root\\Prices.xlsx"},  // keeps only the folder's drive
      {"E:Prices.xlsx", "E:Prices.xlsx"},                // another drive replaces the folder
      {"FILE:///C:/Prices.xlsx", "D:\\Books\\FILE:///C:/Prices.xlsx"},
      {"https://example.com/Prices.xlsx", "D:\\Books\\https://example.com/Prices.xlsx"},
      {"", "D:\\Books\\"},
  };
  expect_resolved(cases, "D:\\Books\\Index.xlsx", PathStyle::Windows);
}

TEST(LinkResolution, WindowsRootsOfTheWorkbookFolder) {
  // A text that starts with one backslash replaces the folder but keeps its root. That root is
  // more than a drive letter for the other forms: "\\server\share" for a network path, and
  // "\\?\C:" or "\\?\UNC\server\share" when the long-path prefix is there.
  struct RootCase {
    const char* workbook;
    const char* text;
    const char* expected;
  } cases[] = {
      {"C:\\Index.xlsx", "a.xlsx", "C:\\a.xlsx"},
      {"\\\\server\\share\\dir\\Index.xlsx", "\\x.xlsx", "\\\\server\\share\\x.xlsx"},
      {"\\\\?\\C:\\dir\\Index.xlsx", "\\x.xlsx", "\\\\?\\C:\\x.xlsx"},
      {"\\\\?\\UNC\\server\\share\\dir\\Index.xlsx", "\\x.xlsx",
       "\\\\?\\UNC\\server\\share\\x.xlsx"},
      {"Index.xlsx", "a.xlsx", "a.xlsx"},  // no folder: taken unchanged
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_link(c.text, c.workbook, PathStyle::Windows, false).value(), c.expected)
        << c.workbook;
}

TEST(LinkResolution, PosixRules) {
  // Backslashes become slashes in this style. A drive letter means nothing here, so
  // "C:/Data/Prices.xlsx" taken out of a URI is a relative path and lands below "/books/".
  static const Case cases[] = {
      {"file:///data/reports/Prices.xlsx", "/data/reports/Prices.xlsx"},
      {"file:///C:/Data/Prices.xlsx", "/books/C:/Data/Prices.xlsx"},
      {"file://server/share/Prices.xlsx", "/books/share/Prices.xlsx"},
      {"Prices.xlsx", "/books/Prices.xlsx"},
      {"..\\Shared\\Prices.xlsx", "/books/../Shared/Prices.xlsx"},
      {"/abs/Prices.xlsx", "/abs/Prices.xlsx"},
      {"FILE:///data/Prices.xlsx", "/books/FILE:///data/Prices.xlsx"},
      // A UNC path gives the same path as a URI as it does plain.
      {"file:///\\\\server\\share\\Prices.xlsx", "//server/share/Prices.xlsx"},
      {"\\\\server\\share\\Prices.xlsx", "//server/share/Prices.xlsx"},
      {"file://///server/share/Prices.xlsx", "//server/share/Prices.xlsx"},
  };
  expect_resolved(cases, "/books/Index.xlsx", PathStyle::Posix);
  // The folder of a workbook in the root directory is "/" itself, and no second slash is added.
  EXPECT_EQ(resolve_link("a.xlsx", "/Index.xlsx", PathStyle::Posix, false).value(), "/a.xlsx");
}

TEST(LinkResolution, PercentEscapesOfRelationshipTargets) {
  // Escapes are decoded as bytes, so "%C3%A9" becomes one two-byte character. "%E9" alone would
  // not be valid UTF-8, and then the whole text keeps its escapes.
  static const Case cases[] = {
      {"Old%20Quotes/Price%20List.xlsx", "/books/Old Quotes/Price List.xlsx"},
      {"file:///data/R%26D%20%C3%A9t%C3%A9.xlsx", "/data/R&D \xC3\xA9t\xC3\xA9.xlsx"},
      {"caf%E9.xlsx", "/books/caf%E9.xlsx"},  // not UTF-8 once decoded: taken as written
  };
  expect_resolved(cases, "/books/Index.xlsx", PathStyle::Posix, true);
  // Texts of other formats are not URIs.
  EXPECT_EQ(resolve_link("a%20b.xls", "/books/I.xls", PathStyle::Posix, false).value(),
            "/books/a%20b.xls");
}

TEST(LinkResolution, FileUriWithoutPathNamesNoFile) {
  for (const char* text : {"file://", "file://server", "file://server\\share"}) {
    const LinkPath got = resolve_link(text, "/books/Index.xlsx", PathStyle::Posix, false);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().text, text);
  }
  // An escaped NUL would cut the path short: the text names no file, in either style.
  for (const auto style : {PathStyle::Posix, PathStyle::Windows})
    for (const char* text : {"B.xlsx%00x.xlsx", "file:///C:/B.xlsx%00", "%00"}) {
      const LinkPath got = resolve_link(text, "/books/Index.xlsx", style, true);
      ASSERT_FALSE(got.has_value()) << text;
      // The error carries the text as written, with "%00" still undecoded.
      EXPECT_EQ(got.error().text, text);
    }
  // Six bytes or fewer are not taken as a URI at all.
  EXPECT_EQ(resolve_link("file:/", "/b/I.xlsx", PathStyle::Posix, false).value(), "/b/file:/");
}

TEST(LongPathPrefix, DroppedOnlyWhereThePlainFormMeansTheSame) {
  // With the prefix Windows takes a path literally; without it, names such as CON.xlsx mean a
  // device and trailing dots or spaces are cut off. Such paths keep the prefix, as do those with
  // characters like "*" or a tab. COM0 is no device name here, so its prefix goes. A last name of
  // 255 characters loses the prefix, one of 256 keeps it.
  struct PrefixCase {
    std::string final_name;
    std::string expected;
  } cases[] = {
      {R"(\\?\C:\Data\Book.xlsx)", R"(C:\Data\Book.xlsx)"},
      {R"(\\?\C:\)", R"(C:\)"},
      {R"(\\?\UNC\server\share\Book.xlsx)", R"(\\?\UNC\server\share\Book.xlsx)"},
      {R"(\\?\C:\Data\CON.xlsx)", R"(\\?\C:\Data\CON.xlsx)"},
      {R"(\\?\C:\Data\com7)", R"(\\?\C:\Data\com7)"},
      {R"(\\?\C:\Data\COM0.xlsx)", R"(C:\Data\COM0.xlsx)"},
      {R"(\\?\C:\Data\Trailing.)", R"(\\?\C:\Data\Trailing.)"},
      {R"(\\?\C:\Data\Space \x.xlsx)", R"(\\?\C:\Data\Space \x.xlsx)"},
      {R"(\\?\C:\Da*ta\x.xlsx)", R"(\\?\C:\Da*ta\x.xlsx)"},
      {"\\\\?\\C:\\Tab\there", "\\\\?\\C:\\Tab\there"},
      {"\\\\?\\C:\\" + std::string(255, 'a'), "C:\\" + std::string(255, 'a')},
      {"\\\\?\\C:\\" + std::string(256, 'a'), "\\\\?\\C:\\" + std::string(256, 'a')},
      {R"(C:\Already\plain.xlsx)", R"(C:\Already\plain.xlsx)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::strip_long_path_prefix(c.final_name), c.expected) << c.final_name;
}

}  // namespace
}  // namespace quorvine
