#include "link_report.h"

#include <gtest/gtest.h>

namespace quorvine {
namespace {

NodeRef broken(std::string path) { return NodeRef{NodeRef::Broken{std::move(path)}}; }

// Rows whose cells need what the end-to-end tests cannot make on every file system.
TEST(LinkReportRow, QuotingEscapesAndFormulaLikeCells) {
  struct Case {
    std::string workbook, text;
    NodeRef link;
    std::string reason, row;
  } cases[] = {
      // A line break in a path stays, quoted; one in a link text or a reason is escaped.
      {"/a/B.xlsx", "x\ny", broken("/a/x\ny"), "r\r\n",
       "/a/B.xlsx,x\\x0ay,\"/a/x\ny\",Broken,r\\x0d\\x0a\r\n"},
      // A path that is not UTF-8 shows U+FFFD where it is not.
      {"/a/\xFF.xlsx", "B.xlsx", broken("/a/B.xlsx"), "",
       "/a/\xEF\xBF\xBD.xlsx,B.xlsx,/a/B.xlsx,Broken,\r\n"},
      // Texts a spreadsheet program would take for formulas stay text.
      {"/a", "+1", broken("/a/+1"), "", "/a,'+1,/a/+1,Broken,\r\n"},
      {"/a", "-2", broken("/a/-2"), "", "/a,'-2,/a/-2,Broken,\r\n"},
      {"/a", "@SUM(A1)", broken("/a/@"), "", "/a,'@SUM(A1),/a/@,Broken,\r\n"},
      {"/a", "=1,\"2\"", broken("/a/="), "", "/a,\"'=1,\"\"2\"\"\",/a/=,Broken,\r\n"},
      // A Cyclic link whose file is gone has no path, as in the document.
      {"/a", "B.xlsx", NodeRef{NodeRef::Cyclic{}}, "", "/a,B.xlsx,,Cyclic,\r\n"},
  };
  for (const auto& c : cases) {
    std::string row;
    append_report_row(row, c.workbook, c.text, c.link, c.reason);
    EXPECT_EQ(row, c.row) << c.text;
  }
}

TEST(LinkReportRow, ReasonIsTheCauseChainOrTheMessage) {
  EXPECT_EQ(broken_reason(Failure{"No such file or directory (os error 2)", {}}),
            "No such file or directory (os error 2)");
  EXPECT_EQ(broken_reason(Failure{"Failed to open the workbook at '/a/B.xls'",
                                  {"Xls error: Workbook is password protected"}}),
            "Xls error: Workbook is password protected");
  EXPECT_EQ(broken_reason(Failure{"outer", {"middle", "inner"}}), "middle: inner");
}

}  // namespace
}  // namespace quorvine
