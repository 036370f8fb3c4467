/*
 * Checks the platform layer against a real file system: each test builds files, folders and links
 * in its scratch folder, then compares what canonicalize, canonical_file, file_facts or
 * walk_directory says of them with a known answer. Outside Windows much of that answer comes from
 * the system itself, realpath for paths and stat for identities, so those tests need no
 * hand-written table of results. Failures are compared as well as successes, since the layer has
 * to report the same error as the system.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace quorvine::platform {
namespace {

namespace fs = std::filesystem;

// A scratch folder of its own for each test.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test, so tests with different names can run at the same time without
    // sharing files.
    root_ = fs::temp_directory_path() /
            ("quorvine_platform_test_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what a run that ended before TearDown left behind; a folder that does not exist is no
    // error here.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string path(const std::string& relative) const { return (root_ / relative).string(); }
  std::string write(const std::string& relative) const {
    fs::create_directories((root_ / relative).parent_path());
    // The temporary stream is destroyed at the end of this statement, so the four bytes are
    // written and the file closed before its path is returned.
    std::ofstream(root_ / relative) << "data";
    return path(relative);
  }

  fs::path root_;
};

TEST_F(PlatformTest, HardLinksShareTheirIdentityAndOthersDoNot) {
  const std::string first = write("a.xlsx"), other = write("b.xlsx");
  // A hard link is a second name for the same file, with no link to resolve, so only the identity
  // can show that both names mean one file.
  fs::create_hard_link(first, root_ / "hard.xlsx");
  const auto a = canonical_file(first), hard = canonical_file(path("hard.xlsx")),
             b = canonical_file(other);
  ASSERT_TRUE(a && hard && b);
  EXPECT_EQ(a->id, hard->id);
  EXPECT_NE(a->id, b->id);
  EXPECT_EQ(a->path, canonicalize(first).value());
  const std::string missing = path("missing.xlsx");
  EXPECT_EQ(canonical_file(missing).error(), canonicalize(missing).error());
}

TEST_F(PlatformTest, FactsOfFilesAndTheFailuresOfWhatIsNoFile) {
  using namespace std::chrono_literals;
  const std::string file = write("a.xlsx");
  const std::chrono::sys_time<std::chrono::nanoseconds> when{1'600'000'000s};
  // The file clock may count from another epoch than the system clock, hence the conversion.
  fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
  auto facts = file_facts(file);
  ASSERT_TRUE(facts);
  EXPECT_FALSE(facts->owner.empty());
  EXPECT_EQ(facts->modif, (UtcDateTime{1'600'000'000, 0}));
  // A small file's bytes come with its facts; a larger one is left to be read as it goes.
  const auto as_bytes = [](std::string_view text) {
    const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    return std::vector<std::byte>(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(facts->contents, as_bytes("data"));
  // The limit itself still counts as small: a file of exactly kWholeReadLimit bytes has contents,
  // one byte more has none.
  for (const std::uint64_t size :
       {workbook_reader::kWholeReadLimit, workbook_reader::kWholeReadLimit + 1}) {
    const std::string text(size, 'x');
    std::ofstream(path("sized.xlsx"), std::ios::binary | std::ios::trunc) << text;
    const auto sized = file_facts(path("sized.xlsx"));
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->contents.has_value(), size == workbook_reader::kWholeReadLimit) << size;
    if (sized->contents) {
      EXPECT_EQ(sized->contents, as_bytes(text));
    }
  }
#ifndef _WIN32  // the Windows runtime sets whole seconds only
  // The fraction has to come back as the second field, in nanoseconds, which needs a file system
  // that stores times that finely.
  fs::last_write_time(file, std::chrono::file_clock::from_sys(when + 123'456'789ns));
  EXPECT_EQ(file_facts(file).value().modif, (UtcDateTime{1'600'000'000, 123'456'789}));
#endif

  fs::create_directory(root_ / "folder.xlsx");
  auto folder = file_facts(path("folder.xlsx"));
  ASSERT_FALSE(folder);
  auto missing = file_facts(path("missing.xlsx"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), canonicalize(path("missing.xlsx")).error());
#ifndef _WIN32
  EXPECT_EQ(folder.error(), IoError::from_os(EISDIR));
  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a plain
  // open would hang the test.
  ASSERT_EQ(::mkfifo(path("pipe.xlsx").c_str(), 0600), 0);
  auto pipe = file_facts(path("pipe.xlsx"));  // must not block
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().display(), "Not a regular file");
#endif
}

#ifndef _WIN32
// What the system's realpath gives for `path`: the path, or the error text.
std::string system_answer(const std::string& path) {
  char resolved[PATH_MAX];
  // The error is taken straight after the failed call, before another call can replace it.
  if (::realpath(path.c_str(), resolved) == nullptr) return IoError::last_os_error().display();
  return resolved;
}

// Success and failure both become text, so one comparison with system_answer covers the path and
// the error message alike.
std::string our_answer(const std::string& path) {
  auto canonical = canonicalize(path);
  return canonical ? *canonical : canonical.error().display();
}

TEST_F(PlatformTest, CanonicalFormsMatchTheSystemsThroughLinksDotsAndFailures) {
  write("real/sub/book.xlsx");
  write("real/other/book.xlsx");
  write("top.xlsx");
  fs::create_directory_symlink(root_ / "real/sub", root_ / "alias");
  // A relative target counts from the folder holding the link: real/sub/up leads to real/other.
  fs::create_directory_symlink("../other", root_ / "real/sub/up");  // relative, through ".."
  fs::create_symlink("sub/book.xlsx", root_ / "real/link.xlsx");
  fs::create_symlink(root_ / "alias/book.xlsx", root_ / "chain.xlsx");  // a link via a link
  fs::create_symlink("nowhere.xlsx", root_ / "real/dangling.xlsx");
  // A link to itself can never be resolved, so paths through it must fail rather than be followed
  // forever.
  fs::create_symlink("loop", root_ / "loop");
  const std::string r = root_.string();
  // Dots have to be resolved after links, not by editing the text. For alias/../other/book.xlsx,
  // alias becomes real/sub, ".." gives real, and the result is real/other/book.xlsx; dropping
  // "alias/.." from the text would give other/book.xlsx, which does not exist.
  const std::vector<std::string> cases = {
      r + "/real/sub/book.xlsx",
      r + "/alias/book.xlsx",
      r + "/alias/../other/book.xlsx",  // ".." leaves the link's target, not the link
      r + "/real/sub/up/book.xlsx",
      r + "/real/sub/up/../sub/book.xlsx",
      r + "/real/link.xlsx",
      r + "/chain.xlsx",
      r + "/real/sub/../sub/./book.xlsx",
      r + "//real///sub/book.xlsx",
      r + "/real/../../" + root_.filename().string() + "/top.xlsx",
      r + "/real/sub",
      r + "/real/sub/",
      r + "/real/sub/.",
      r + "/real/sub/..",
      r + "/alias",
      r + "/real/sub/missing.xlsx",
      r + "/real/missing/book.xlsx",
      r + "/real/missing/../sub/book.xlsx",
      r + "/real/missing/deeper/book.xlsx",
      r + "/alias/missing.xlsx",
      r + "/real/sub/book.xlsx/x.xlsx",
      r + "/real/sub/book.xlsx/../book.xlsx",
      r + "/real/dangling.xlsx",
      r + "/loop/book.xlsx",
      r + "/loop",
      "/",
      "/..",
      "",
      fs::relative(root_ / "real/sub/book.xlsx").string(),
      fs::relative(root_ / "alias/book.xlsx").string(),
  };
  // Twice: the second round answers from the folders remembered in the first.
  for (int round = 0; round < 2; ++round)
    for (const std::string& path : cases)
      EXPECT_EQ(our_answer(path), system_answer(path)) << path << " (round " << round << ")";
}

TEST_F(PlatformTest, IdentityThroughLinksIsTheTargets) {
  const std::string book = write("real/book.xlsx");
  fs::create_directory_symlink(root_ / "real", root_ / "alias");
  fs::create_symlink(book, root_ / "link.xlsx");
  struct stat info {};
  ASSERT_EQ(::stat(book.c_str(), &info), 0);
  // stat follows links, and device and inode number together identify the file it reaches.
  const FileId expected{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
  for (const std::string& path : {book, path("alias/book.xlsx"), path("link.xlsx")}) {
    auto file = canonical_file(path);
    ASSERT_TRUE(file) << path;
    EXPECT_EQ(file->id, expected) << path;
    EXPECT_EQ(file->path, system_answer(book)) << path;
  }
}

// The walk tells which entries are canonical already: all but symbolic links, which it names
// without entering.
TEST_F(PlatformTest, WalkMarksLinksAsNotCanonical) {
  write("real/a.xlsx");
  write("real/deep/b.xlsx");
  fs::create_directory_symlink(root_ / "real/deep", root_ / "real/alias");
  fs::create_symlink(root_ / "real/a.xlsx", root_ / "real/link.xlsx");
  // The scratch folder may itself lie behind a link, so the start is resolved first; the expected
  // paths below are built on it.
  const std::string start = canonicalize(path("real")).value();
  std::map<std::string, bool> seen;
  walk_directory(start, 16, [&](const WalkEntry& entry) { seen[entry.path] = entry.canonical; });
  // b.xlsx appears only under deep: an entry below alias would mean the link had been entered. The
  // map makes the order of the reports irrelevant.
  const std::map<std::string, bool> expected = {
      {start, true},
      {start + "/a.xlsx", true},
      {start + "/deep", true},
      {start + "/deep/b.xlsx", true},
      {start + "/alias", false},
      {start + "/link.xlsx", false},
  };
  EXPECT_EQ(seen, expected);
  for (const auto& [walked, canonical] : seen)
    if (canonical) {
      EXPECT_EQ(walked, system_answer(walked));
    }
}
#endif

// A folder replaced by a symbolic link after the listing that found it, and before the walk
// lists it in turn (here by the walk's caller, as it is told of the folder), is not entered:
// nothing from outside the walked folder is reported.
TEST_F(PlatformTest, WalkDoesNotEnterAFolderSwappedForALinkAfterItWasListed) {
  write("outside/secret.xlsx");
  write("tree/sub/book.xlsx");
  const std::string start = canonicalize(path("tree")).value();
  // Joined through fs::path to get the platform's own separator, as it must equal the path the
  // walk reports.
  const std::string swapped = (fs::path(start) / "sub").string();
  std::vector<std::string> seen;
  std::error_code swap_error;
  bool swap_done = false;
  walk_directory(start, 16, [&](const WalkEntry& entry) {
    seen.push_back(entry.path);
    if (entry.path != swapped || swap_done) return;
    swap_done = true;
    // The error_code forms keep a refused rename or link from throwing through the walk.
    fs::rename(root_ / "tree/sub", root_ / "tree/moved", swap_error);
    if (!swap_error)
      fs::create_directory_symlink(root_ / "outside", root_ / "tree/sub", swap_error);
  });
  // Had the walk never reported the folder, no swap would have happened and the checks below would
  // prove nothing.
  ASSERT_TRUE(swap_done);
  if (swap_error) GTEST_SKIP() << "cannot swap a folder for a link here: " << swap_error.message();
  // The moved folder may or may not be listed, as a folder changed while it is listed may be.
  for (const std::string& walked : seen) {
    EXPECT_EQ(walked.find("secret"), std::string::npos) << walked;
    // Joining an empty name adds a trailing separator, so the folder's own entry is allowed and
    // only entries below it fail.
    EXPECT_FALSE(walked.starts_with((fs::path(swapped) / "").string())) << walked;
  }
}

}  // namespace
}  // namespace quorvine::platform
