// The HTML page around the JSON link document: the bytes at its ends and at the insertion point.
#include "page.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvine {
namespace {

std::string page_for(std::string_view json_text) {
  auto page = build_page(json_text);
  EXPECT_TRUE(page.has_value()) << page.error().message;
  return page ? *page : std::string();
}

TEST(PageTest, StartsWithTheHtmlElementAndEndsWithItsClosingTag) {
  const std::string page = page_for("[]");
  EXPECT_TRUE(page.starts_with("<html>")) << page.substr(0, 40);
  EXPECT_TRUE(page.ends_with("</html>")) << "no line break after the closing tag";
  EXPECT_EQ(page.find("<!"), std::string::npos) << "no document type line";
  EXPECT_NE(page.find(">[]</script>"), std::string::npos);
}

// The page is the template with the document at its one insertion point and nothing else
// changed; every "<" of the document becomes \u003c and no other byte is touched.
TEST(PageTest, InsertsTheDocumentWithEveryLessThanEscaped) {
  const std::string_view json =
      R"([{"type":"Broken","path":"C:\\x<y>\\</script><!--é.xlsx"},{"type":"Broken","path":"<"}])";
  const std::string_view expected =
      R"([{"type":"Broken","path":"C:\\x\u003cy>\\\u003c/script>\u003c!--é.xlsx"},{"type":"Broken","path":"\u003c"}])";
  const std::string empty = page_for("");
  const auto at = std::string(viewer_template()).find(kJsonInsertionPoint);
  ASSERT_NE(at, std::string::npos);

  const std::string page = page_for(json);
  EXPECT_EQ(page, empty.substr(0, at) + std::string(expected) + empty.substr(at));
  EXPECT_EQ(page.find("</script><!--"), std::string::npos);
}

TEST(PageTest, LoadsThePinnedGraphLibraryWithAnIntegrityHash) {
  const std::string page = page_for("[]");
  EXPECT_NE(
      page.find("/vis-network@10.1.5/standalone/umd/vis-network.min.js\" integrity=\"sha384-"),
      std::string::npos);
  EXPECT_NE(page.find("crossorigin=\"anonymous\""), std::string::npos);
}

TEST(PageTest, TemplateWithoutExactlyOneInsertionPointFails) {
  const std::string prefix =
      "Failed to inline template. This shouldn't be happening in production, please report this "
      "issue to https://github.com/quorvine/quorvine/issues";
  const struct {
    std::string page_template;
    std::string cause;
  } cases[] = {
      {"<html></html>", "the page template has no insertion point for the JSON document"},
      {"<html>{{json_data}}{{json_data}}</html>",
       "the page template has more than one insertion point for the JSON document"},
  };
  for (const auto& c : cases) {
    auto page = build_page_from(c.page_template, "[]");
    ASSERT_FALSE(page.has_value()) << c.page_template;
    EXPECT_EQ(page.error().message, prefix);
    EXPECT_EQ(page.error().causes, std::vector<std::string>{c.cause});
  }
}

}  // namespace
}  // namespace quorvine
