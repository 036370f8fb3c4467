// Which files become candidate workbooks, and what an unreadable candidate gives.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#endif

#include "support/e2e.h"

namespace quorvine::test_support {
namespace {

std::string broken(const std::string& path) {
  return R"({"type":"Broken","path":)" + json_quoted(canonical(path)) + "}";
}

std::string root_error(const std::string& path) {
  const std::string p = canonical(path);
  return "Root node error: Failed to open the workbook at '" + p + "' @ " + p + "\n";
}

// Until a reader accepts these empty files, each candidate is a Broken root: the document then
// lists exactly the candidates, in ascending path order.
TEST(Expansion, FolderOneLevelDeepWithSuffixesInAnyCase) {
  TempDir dir;
  const std::string upper = dir.write("A.XLSX"), ods = dir.write("c.ods");
  dir.write("b.xlsb");
  dir.write("d.csv");
  dir.write("e.xlam");
  dir.write("sub/f.xlsx");
  const auto result = run_quorvine({dir.path().string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            root_error(upper) + root_error(ods) + "[" + broken(upper) + "," + broken(ods) + "]");
  EXPECT_EQ(result.err, "");
}

TEST(Expansion, RecursiveWalkStopsAtDepthSixteen) {
  TempDir dir;
  std::string folder;
  for (int depth = 1; depth <= 16; ++depth) folder += "d" + std::to_string(depth) + "/";
  // The folder's own entries have depth 1: a file in the fifteenth nested folder has depth 16.
  const std::string deepest = dir.write(folder.substr(0, folder.rfind("d16/")) + "in16.xlsm");
  dir.write(folder + "in17.xlsm");
  const auto flat = run_quorvine({dir.path().string()});
  EXPECT_EQ(flat.out, "[]");
  const auto recursive = run_quorvine({"-r", dir.path().string()});
  EXPECT_EQ(recursive.status, 0);
  EXPECT_EQ(recursive.out, root_error(deepest) + "[" + broken(deepest) + "]");
}

TEST(Expansion, FolderNamedLikeAWorkbookIsACandidate) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "old.xlsx");
  const auto result = run_quorvine({dir.path().string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out.starts_with("Root node error: ")) << result.out;
  EXPECT_TRUE(result.out.ends_with("[" + broken(dir / "old.xlsx") + "]")) << result.out;
}

TEST(Expansion, FileNamedTwiceIsOneCandidate) {
  TempDir dir;
  const std::string book = dir.write("Book.xls");
  const auto result = run_quorvine({book, dir.path().string(), book});
  EXPECT_EQ(result.out, root_error(book) + "[" + broken(book) + "]");
}

TEST(Expansion, ExplicitFileIsTakenWhateverItsName) {
  TempDir dir;
  const std::string notes = dir.write("notes.txt", "just text");
  const auto result = run_quorvine({notes});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, root_error(notes) + "[" + broken(notes) + "]");
}

TEST(Expansion, PathThatIsNeitherFileNorFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs or device files in its file system";
#else
  const auto result = run_quorvine({"/dev/null"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: The path '/dev/null' does not exist or is not accessible\n");
#endif
}

TEST(Expansion, NameWithoutUnicodeFormIsReportedAndLeftOut) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows file names are UTF-16 text; the walk cannot meet undecodable bytes";
#else
  TempDir dir;
  dir.write("bad\xFF.xlsx");
  const auto result = run_quorvine({dir.path().string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "[]");
  EXPECT_EQ(result.err,
            "Skipping a path that is not valid Unicode: " + (dir / "bad\xEF\xBF\xBD.xlsx") + "\n");
#endif
}

// A folder that can be listed but not searched: its workbooks cannot be canonicalised, and each
// says so on its line.
TEST(Expansion, EntriesOfAFolderThatCannotBeSearchedSayWhyTheyAreSkipped) {
#ifdef _WIN32
  GTEST_SKIP() << "folder permissions are POSIX modes";
#else
  TempDir dir;
  dir.write("locked/a.xlsx");
  dir.write("locked/notes.txt");
  namespace fs = std::filesystem;
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(dir.path() / "locked",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Root searches every folder: the program then runs as an account without that right.
  PosixSetup setup;
  if (::geteuid() == 0) setup.user = 65534;
  const auto result = run_quorvine_with({dir / "locked"}, setup);
  fs::permissions(dir.path() / "locked", fs::perms::owner_all);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "[]");
  EXPECT_EQ(result.err,
            "Failed to canonicalize path, skipping. Error: " + os_error_text(EACCES) + "\n");
#endif
}

// Windows looks names up in any letter case: a folder given so is walked, and what it holds is
// named with the letters its names were stored with, from the folder's canonical form down.
TEST(Expansion, FolderGivenInOtherLettersGivesStoredNames) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX file names are looked up as they are spelled";
#else
  TempDir dir;
  const std::string book = dir.write("SubFolder/Nested/Book.XLSX");
  std::string shouted = dir / "SubFolder";
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto result = run_quorvine({"-r", shouted});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, root_error(book) + "[" + broken(book) + "]");
  EXPECT_NE(result.out.find("SubFolder"), std::string::npos) << result.out;
#endif
}

TEST(Expansion, HardLinksAreOneFile) {
  TempDir dir;
  const std::string first = dir.write("a.xlsx");
  std::filesystem::create_hard_link(std::filesystem::u8path(first), dir.path() / "b.xlsx");
  // a.xlsx registers the file (its workbook is unreadable, so its root is Broken); b.xlsx is
  // the same file and gives a Cyclic root naming the first path.
  const auto result = run_quorvine({dir.path().string()});
  EXPECT_EQ(result.out, root_error(first) + "[" + broken(first) + R"(,{"type":"Cyclic","path":)" +
                            json_quoted(canonical(first)) + "}]");
}

TEST(Expansion, VerboseAnnouncesEachFileOnce) {
  TempDir dir;
  const std::string book = dir.write("a.xlsx");
  const auto result = run_quorvine({"--verbose", book, book});
  EXPECT_EQ(result.out,
            "scanning: " + canonical(book) + "\n" + root_error(book) + "[" + broken(book) + "]");
}

}  // namespace
}  // namespace quorvine::test_support
