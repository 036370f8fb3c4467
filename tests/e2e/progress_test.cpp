// The progress line of a long run, seen through a pseudo-terminal made by script(1), and its
// absence from files and pipes and from verbose runs.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "unit/zip_writer.h"

namespace quorvine::test_support {
namespace {

#ifndef _WIN32
constexpr const char* kRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// A workbook of one external-link part holding `links` relationships: every thousandth to a
// file that is not there, the others to the workbook itself. Each costs the scan a lookup of
// the file, so that enough of them make a run of seconds.
std::string workbook_of_many_links(std::size_t links) {
  std::string targets;
  for (std::size_t n = 0; n < links; ++n)
    targets += std::string("<Relationship Id=\"rId1\" TargetMode=\"External\" Target=\"") +
               (n % 1000 == 999 ? "missing.xlsx" : "book.xlsx") + "\"/>";
  const auto bytes =
      workbook_reader::test_support::ZipWriter()
          .deflated("xl/workbook.xml",
                    "<workbook xmlns:r=\"r\"><externalReferences>"
                    "<externalReference r:id=\"rId1\"/></externalReferences></workbook>")
          .deflated("xl/_rels/workbook.xml.rels",
                    std::string("<Relationships xmlns=\"") + kRelationships +
                        "\"><Relationship Id=\"rId1\" Target=\"externalLinks/externalLink1.xml\"/>"
                        "</Relationships>")
          .deflated("xl/externalLinks/_rels/externalLink1.xml.rels",
                    std::string("<Relationships xmlns=\"") + kRelationships + "\">" + targets +
                        "</Relationships>")
          .bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// What a terminal shows after `transcript`: a carriage return goes back to the line's start and
// what follows overwrites it; trailing spaces are not seen.
std::vector<std::string> screen_lines(const std::string& transcript) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t column = 0;
  auto end_line = [&] {
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) lines.push_back(line);
    line.clear();
    column = 0;
  };
  for (const char c : transcript) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      end_line();
    } else {
      if (column < line.size())
        line[column] = c;
      else
        line += c;
      ++column;
    }
  }
  end_line();
  return lines;
}

struct TerminalRun {
  std::string transcript;
  double seconds = 0;
};

// Runs the program with `arguments` in a pseudo-terminal that is both its standard output and
// its standard error; the transcript is what the terminal received (script(1) passes it on to
// its own standard output).
TerminalRun run_in_terminal(const TempDir& dir, const std::string& arguments) {
  const std::string transcript = dir / "transcript";
  const std::string command = "script -q -e -c \"'" + quorvine_program().string() + "' " +
                              arguments + "\" /dev/null < /dev/null > '" + transcript + "' 2>&1";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {read_file(transcript), took.count()};
}

TEST(ProgressLine, DrawnOnATerminalClearedForEachLineAndAbsentElsewhere) {
  if (std::system("script -q -e -c true /dev/null < /dev/null > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "script(1) is not installed";
  TempDir dir;
  const std::string book = dir / "book.xlsx", document = dir / "document.json";
  const std::string arguments = "-o '" + document + "' '" + book + "'";
  // Links enough for a run of well over the second after which the line is drawn.
  std::size_t links = 50000;
  TerminalRun run;
  for (;; links *= 4) {
    dir.write("book.xlsx", workbook_of_many_links(links));
    run = run_in_terminal(dir, arguments);
    if (run.seconds > 1.5 || links > 50'000'000) break;
  }
  ASSERT_GT(run.seconds, 1.5);
  const std::size_t broken = links / 1000;
  EXPECT_NE(run.transcript.find("Read 1 workbooks, followed "), std::string::npos)
      << "the line was never drawn";
  // Once drawn over, the terminal shows only the diagnostic lines: the line was cleared before
  // each of them and before the run ended.
  const std::vector<std::string> lines = screen_lines(run.transcript);
  ASSERT_EQ(lines.size(), broken);
  const std::string missing = canonical(dir.path().string()) + "/missing.xlsx";
  for (const std::string& line : lines)
    ASSERT_EQ(line, "Error: " + os_error_text(ENOENT) + " @ " + missing) << line;
  EXPECT_TRUE(read_file(document).ends_with("]"));

  // With --verbose, or with files and pipes for its streams, the program draws no line.
  const TerminalRun verbose = run_in_terminal(dir, "--verbose " + arguments);
  EXPECT_EQ(verbose.transcript.find("Read "), std::string::npos);
  const ProcessResult piped = run_quorvine({"-o", document, book});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out.find("Read "), std::string::npos);
}
#endif

}  // namespace
}  // namespace quorvine::test_support
