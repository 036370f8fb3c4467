// The command line and the run driver, through the real program.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/platform.h"
#include "support/e2e.h"

namespace quorvine::test_support {
namespace {

// Runs the real program with hand-built argument lists and compares its exit status, standard
// output and standard error with exact expected text. The CommandLine tests cover what is settled
// while arguments are parsed: help, version and usage errors. The RunDriver tests go on to a real
// run and look at where the document goes and how a failing path, output file or write is
// reported. Tests that need files make their own TempDir, so they share only the two text
// constants here and can run in any order.
const std::string kHelp =
    "Quorvine v0.1\n"
    "Generates an Excel file map\n"
    "\n"
    "USAGE:\n"
    "    quorvine [FLAGS] [OPTIONS] <PATHS>...\n"
    "\n"
    "FLAGS:\n"
    "    -r, --recursive    scan directories recursively\n"
    "        --verbose      be more verbose\n"
    "    -p, --pretty       pretty HTML output\n"
    "    -h, --help         Prints help information\n"
    "    -V, --version      Prints version information\n"
    "\n"
    "OPTIONS:\n"
    "    -o, --output <output>    specifies the file output, otherwise outputs to stdout\n"
    "        --report <report>    writes a CSV report of every link and why it is broken\n"
    "\n"
    "ARGS:\n"
    "    <PATHS>...    Files or directories to scan\n";

// Starts with two newlines because it is appended straight to a parser message: "error: PATHS is
// required", an empty line, then the usage.
const std::string kUsageHint =
    "\n\nUSAGE:\n    quorvine [FLAGS] [OPTIONS] <PATHS>...\n\nFor more information try --help\n";

TEST(CommandLine, HelpAndVersion) {
  for (const char* flag : {"-h", "--help"}) {
    const auto help = run_quorvine({flag});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, kHelp);
    EXPECT_EQ(help.err, "");
  }
  for (const char* flag : {"-V", "--version"}) {
    const auto version = run_quorvine({flag});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Quorvine v0.1\n");
  }
}

// The same text as for --help, but on standard error and with status 1, so a script that reads
// standard output gets nothing. The folder passed to the run must still be empty afterwards.
TEST(CommandLine, NoArgumentShowsHelpAsAnError) {
  TempDir dir;
  const auto result = run_quorvine({}, dir.path().string());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, kHelp);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CommandLine, ParserErrors) {
  struct Case {
    std::vector<std::string> arguments;
    // Only the middle of the expected text: the loop puts "error: " before it and the usage hint
    // after it. That prefix is lower-case, unlike the "Error: " of the run driver's failures.
    std::string message;
  } cases[] = {
      {{"--bogus", "x.xlsx"}, "The following argument was not expected: --bogus"},
      {{"x.xlsx", "-o"}, "--output: 1 required TEXT missing"},
      {{"-r"}, "PATHS is required"},
      // Flags take no value.
      {{"--recursive=0", "x.xlsx"}, "--recursive was given a disallowed flag override"},
      {{"x.xlsx", "--verbose=false"}, "--verbose was given a disallowed flag override"},
      {{"--pretty=maybe", "x.xlsx"}, "--pretty was given a disallowed flag override"},
  };
  for (const auto& c : cases) {
    const auto result = run_quorvine(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: " + c.message + kUsageHint);
  }
}

// The output file exists although the run failed, so it is created before the failure over the
// missing input ends the run.
TEST(RunDriver, MissingPathLeavesAnEmptyOutputFileAndAReport) {
  TempDir dir;
  const std::string output = dir / "out.json";
  const auto result = run_quorvine({"-o", output, dir / "nothere.xlsx"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Error: Failed to canonicalize path\n\nCaused by:\n    " + os_error_text(2) + "\n");
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(output)));
  EXPECT_EQ(read_file(output), "");
}

TEST(RunDriver, OutputFileThatCannotBeCreated) {
  TempDir dir;
  const auto result = run_quorvine({"-o", dir / "missing/out.json", dir / ""});
  EXPECT_EQ(result.status, 1);
  // Only the start is compared, which leaves the system's own wording of the cause open.
  EXPECT_TRUE(result.err.starts_with("Error: Failed to create the output file\n\nCaused by:\n    "))
      << result.err;
}

TEST(RunDriver, EmptyFolderGivesTheEmptyDocument) {
  TempDir dir;
  const auto result = run_quorvine({dir / ""});
  EXPECT_EQ(result.status, 0);
  // The whole document is these two characters, with no newline after them.
  EXPECT_EQ(result.out, "[]");
  const std::string output = dir / "out.json";
  EXPECT_EQ(run_quorvine({"-o", output, dir.path().string()}).out, "");
  EXPECT_EQ(read_file(output), "[]");
}

#ifndef _WIN32
// A reader that goes away (`quorvine DIR | head`): the write fails and says so.
TEST(RunDriver, ClosedPipeIsAWriteFailure) {
  TempDir dir;
  // Status 1 with a message also shows that the process outlived SIGPIPE, whose default action
  // would have killed it silently.
  const auto result = run_quorvine_with({dir / ""}, {.unread_stdout = true, .user = std::nullopt});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: Failed to write JSON data to the output\n\nCaused by:\n    " +
                            os_error_text(EPIPE) + "\n");
  // The pretty HTML output reports the bare system error, without the JSON context line or a
  // "Caused by" part.
  const auto page =
      run_quorvine_with({"-p", dir / ""}, {.unread_stdout = true, .user = std::nullopt});
  EXPECT_EQ(page.status, 1);
  EXPECT_EQ(page.err, "Error: " + os_error_text(EPIPE) + "\n");
}

TEST(RunDriver, WriteFailureIsReported) {
  TempDir dir;
  // /dev/full opens normally and fails on writing, so the error comes from the write step and not
  // from creating the file. The document is just "[]", so even output small enough to sit in a
  // buffer must have its failure noticed before exit.
  const auto result = run_quorvine({"-o", "/dev/full", dir / ""});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: Failed to write JSON data to the output\n\nCaused by:\n    " +
                            os_error_text(28) + "\n");
}
#endif

}  // namespace
}  // namespace quorvine::test_support
