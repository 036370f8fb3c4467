#include "progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvine {
namespace {

using namespace std::chrono_literals;

// A line drawn into `written` (one entry per write), on a clock the test moves by hand.
struct Screen {
  std::vector<std::string> written;
  ProgressLine::Clock::time_point now{};
  ProgressLine line;

  Screen() {
    line.start([this](std::string_view text) { written.emplace_back(text); },
               [this] { return now; });
  }
};

TEST(ProgressLine, DrawsAfterASecondAtMostFourTimesASecond) {
  Screen screen;
  screen.line.workbook_read();
  screen.now += 999ms;
  screen.line.link_followed();
  EXPECT_TRUE(screen.written.empty()) << "a run shorter than a second shows nothing";

  screen.now += 1ms;
  screen.line.link_broken();
  ASSERT_EQ(screen.written,
            std::vector<std::string>{"\rRead 1 workbooks, followed 1 links, 1 broken"});

  screen.now += 249ms;
  screen.line.workbook_read();
  EXPECT_EQ(screen.written.size(), 1u) << "redrawn no sooner than 250 ms later";
  screen.now += 1ms;
  screen.line.link_followed();
  ASSERT_EQ(screen.written.size(), 2u);
  EXPECT_EQ(screen.written[1], "\rRead 2 workbooks, followed 2 links, 1 broken");
}

TEST(ProgressLine, ClearsWhatItDrewAndOnlyThat) {
  Screen screen;
  screen.line.clear();
  EXPECT_TRUE(screen.written.empty()) << "nothing drawn, nothing to clear";

  screen.now += 2s;
  for (int i = 0; i < 10; ++i) screen.line.link_followed();  // the first draws "... 1 links"
  const std::string drawn = screen.written.back();
  screen.line.clear();
  EXPECT_EQ(screen.written.back(), "\r" + std::string(drawn.size() - 1, ' ') + "\r");
  screen.line.clear();
  EXPECT_EQ(screen.written.size(), 2u) << "a cleared line is not cleared twice";

  // Drawn again when due, after the diagnostic line that the clearing made room for.
  screen.now += 1s;
  screen.line.link_broken();
  EXPECT_EQ(screen.written.back(), "\rRead 0 workbooks, followed 10 links, 1 broken");
}

TEST(ProgressLine, TheLineIsClearedWhenTheRunEnds) {
  std::vector<std::string> written;
  ProgressLine::Clock::time_point now{};
  {
    ProgressLine line;
    line.start([&](std::string_view text) { written.emplace_back(text); }, [&] { return now; });
    now += 1s;
    for (int i = 0; i < 10; ++i) line.workbook_read();  // "Read 1 workbooks, ..."
    now += 1s;
    line.workbook_read();  // "Read 11 workbooks, ...", one character wider
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1], "\rRead 11 workbooks, followed 0 links, 0 broken");
  }
  ASSERT_EQ(written.size(), 3u) << "the line is cleared when it ends";
  EXPECT_EQ(written[2], "\r" + std::string(written[1].size() - 1, ' ') + "\r");
}

TEST(ProgressLine, AnUnstartedLineNeverWrites) {
  ProgressLine line;  // standard error is no terminal, or the run is verbose
  for (int i = 0; i < 1000; ++i) line.link_followed();
  line.clear();
  SUCCEED();
}

}  // namespace
}  // namespace quorvine
