// The link report (--report): its exact rows for every kind of link, through the real program.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/e2e.h"
#include "support/workbook_files.h"

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#endif

namespace quorvine::test_support {
namespace {
namespace fs = std::filesystem;

// The system errors of paths that cannot be reached: a missing folder, a file used as a folder,
// a folder opened as a file, a name no file can have.
#ifdef _WIN32
constexpr int kMissingFile = 2, kMissingFolder = 3, kFileAsFolder = 3, kFolderAsFile = 5,
              kBadName = 123;
constexpr char kSeparator = '\\';
#else
constexpr int kMissingFile = ENOENT, kMissingFolder = ENOENT, kFileAsFolder = ENOTDIR,
              kFolderAsFile = EISDIR, kBadName = ENOENT;
constexpr char kSeparator = '/';
#endif

const std::string kHeader =
    "\xEF\xBB\xBFLinking workbook,Link text,Resolved path,Status,Reason\r\n";

// What the system says of a path that cannot be reached. A web address joined to a folder is a
// missing folder on POSIX and under Wine, and a name no file can have on Windows.
std::string unreachable(const std::string& path) {
  const auto file = platform::canonical_file(path);
  EXPECT_FALSE(file.has_value()) << path;
  return file ? std::string() : file.error().display();
}

// A link text joined to the folder of its workbook, as the program resolves it.
std::string joined(const TempDir& dir, const std::string& text) {
  return dir.path().string() + kSeparator + text;
}

TEST(LinkReport, EveryKindOfLinkWithWhyItIsBroken) {
  TempDir dir;
  const std::string eleve =
      "Donn\xC3\xA9"
      "es/\xC3\x89l\xC3\xA8ve.xlsx";
  const std::string index = dir.write(
      "Index.xlsx", xlsx_linking_to({"Missing.xlsx", "No Folder/Book.xlsx", "Notes.txt/Book.xlsx",
                                     "Locked.xls", "Locked.xlsx", "Damaged.xlsx", "Notes.txt",
                                     "Folder.xlsx", "https://example.com/Book.xlsx",
                                     "=SUM(1,2) \"Q\".xlsx", "Tab%09here.xlsx", "Cycle.xlsx"}));
  const std::string cycle =
      dir.write("Cycle.xlsx", xlsx_linking_to({"Index.xlsx", "Legacy.xls", "Locked.xls"}));
  const std::string legacy = dir.write("Legacy.xls", xls_linking_to({u"\x01"
                                                                     u"Donn\u00e9es\x03"
                                                                     u"\u00c9l\u00e8ve.xlsx"}));
  dir.write(eleve, xlsx_linking_to({}));
  dir.write("Locked.xls", xls_password_protected());
  dir.write("Locked.xlsx", xlsx_password_protected());
  dir.write("Damaged.xlsx", xlsx_linking_to({"Missing.xlsx"}).substr(0, 200));
  dir.write("Notes.txt", "not a workbook");
  fs::create_directory(dir.path() / "Folder.xlsx");
  const std::string root = dir.write("Root.txt", "not a workbook either");
  const std::string report = dir / "report.csv";

  const auto plain = run_quorvine({index, root});
  const auto with_report = run_quorvine({"--report", report, index, root});
  EXPECT_EQ(with_report.status, 0);
  EXPECT_EQ(with_report.err, "");
  EXPECT_EQ(with_report.out, plain.out);  // the diagnostic lines and the document

  const std::string broken_legacy = canonical(dir / "Locked.xls");
  std::string legacy_text = eleve;
  if (kSeparator == '\\') legacy_text.replace(legacy_text.find('/'), 1, "\\");
  const std::string expected =
      kHeader + index + ",Missing.xlsx," + joined(dir, "Missing.xlsx") + ",Broken," +
      os_error_text(kMissingFile) + "\r\n" + index + ",No Folder/Book.xlsx," +
      joined(dir, "No Folder/Book.xlsx") + ",Broken," + os_error_text(kMissingFolder) + "\r\n" +
      index + ",Notes.txt/Book.xlsx," + joined(dir, "Notes.txt/Book.xlsx") + ",Broken," +
      os_error_text(kFileAsFolder) + "\r\n" + index + ",Locked.xls," + joined(dir, "Locked.xls") +
      ",Broken,Xls error: Workbook is password protected\r\n" + index + ",Locked.xlsx," +
      joined(dir, "Locked.xlsx") + ",Broken,Xlsx error: Workbook is password protected\r\n" +
      index + ",Damaged.xlsx," + joined(dir, "Damaged.xlsx") +
      ",Broken,Xlsx error: Zip error: invalid Zip archive\r\n" + index + ",Notes.txt," +
      joined(dir, "Notes.txt") + ",Broken,Cannot detect file format\r\n" + index + ",Folder.xlsx," +
      joined(dir, "Folder.xlsx") + ",Broken," + os_error_text(kFolderAsFile) + "\r\n" + index +
      ",https://example.com/Book.xlsx," + joined(dir, "https://example.com/Book.xlsx") +
      ",Broken," + unreachable(joined(dir, "https://example.com/Book.xlsx")) +
      "\r\n"
      // A text that a spreadsheet program would take for a formula stays text; quotes double.
      + index + ",\"'=SUM(1,2) \"\"Q\"\".xlsx\",\"" + joined(dir, "=SUM(1,2) \"\"Q\"\".xlsx") +
      "\",Broken," + os_error_text(kBadName) +
      "\r\n"
      // Control characters in link texts are escaped; paths are written as they are.
      + index + ",Tab\\x09here.xlsx," + joined(dir, "Tab\there.xlsx") + ",Broken," +
      os_error_text(kBadName) + "\r\n" + index + ",Cycle.xlsx," + cycle + ",Direct,\r\n" + cycle +
      ",Index.xlsx," + index + ",Cyclic,\r\n" + cycle + ",Legacy.xls," + legacy + ",Direct,\r\n" +
      legacy + "," + legacy_text + "," + canonical(dir / eleve) +
      ",Direct,\r\n"
      // An unreadable workbook met again is Cyclic, as in the document.
      + cycle + ",Locked.xls," + broken_legacy + ",Cyclic,\r\n" + ",," + root +
      ",Broken,Cannot detect file format\r\n";
  EXPECT_EQ(read_file(report), expected);
}

TEST(LinkReport, FailuresToCreateOrWriteTheReportComeAfterTheDocument) {
  TempDir dir;
  const std::string book = dir.write("Book.xlsx", xlsx_linking_to({}));
  const std::string document = run_quorvine({book}).out;

  const auto missing_folder = run_quorvine({"--report", dir / "missing/report.csv", book});
  EXPECT_EQ(missing_folder.status, 1);
  EXPECT_EQ(missing_folder.out, document);
  EXPECT_EQ(missing_folder.err, "Error: Failed to create the report file\n\nCaused by:\n    " +
                                    os_error_text(kMissingFolder) + "\n");

  // One file for both would interleave them: the document is written, the report refused.
  const std::string output = dir / "out.json";
  const auto same_file = run_quorvine({"-o", output, "--report", output, book});
  EXPECT_EQ(same_file.status, 1);
  EXPECT_EQ(read_file(output), document);
  EXPECT_EQ(same_file.err,
            "Error: Failed to create the report file\n\nCaused by:\n    The report file is the "
            "output file\n");

#ifndef _WIN32
  const auto full = run_quorvine({"--report", "/dev/full", book});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.out, document);
  EXPECT_EQ(full.err, "Error: Failed to write the report file\n\nCaused by:\n    " +
                          os_error_text(ENOSPC) + "\n");
#endif
}

#ifndef _WIN32
// A workbook its reader may not open. Root opens every file: the program then runs as an
// account without that right, writing its report into a folder open to it.
TEST(LinkReport, PermissionDenied) {
  TempDir dir;
  const std::string index = dir.write("Index.xlsx", xlsx_linking_to({"Secret.xlsx"}));
  fs::permissions(fs::path(dir.write("Secret.xlsx", xlsx_linking_to({}))), fs::perms::none);
  fs::create_directory(dir.path() / "out");
  fs::permissions(dir.path() / "out", fs::perms::all);
  PosixSetup setup;
  if (::geteuid() == 0) setup.user = 65534;
  const auto result = run_quorvine_with({"--report", dir / "out/report.csv", index}, setup);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir / "out/report.csv"), kHeader + index + ",Secret.xlsx," +
                                                   (dir / "Secret.xlsx") + ",Broken," +
                                                   os_error_text(EACCES) + "\r\n");
}
#endif

}  // namespace
}  // namespace quorvine::test_support
