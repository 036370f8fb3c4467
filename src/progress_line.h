// The progress line of a long run: one line on a terminal's standard error saying how many
// workbooks have been read, how many links followed and how many are broken so far.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quorvine {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  using Write = std::function<void(std::string_view)>;
  using Now = std::function<Clock::time_point()>;

  // The line is drawn once the run has gone on for this long, and redrawn no more often than
  // this; a short run shows nothing.
  static constexpr Clock::duration kFirstDrawAfter = std::chrono::seconds(1);
  static constexpr Clock::duration kRedrawEvery = std::chrono::milliseconds(250);

  // A line that does not draw until it is started.
  ProgressLine() = default;
  // Draws from now on with `write`, timed by `now`; the run's start is now.
  void start(Write write, Now now);
  // Starts the run's line on standard error when it is a terminal and the run is not verbose
  // (whose "scanning: " lines already tell the progress); otherwise the line never draws.
  void start_on_terminal(bool verbose);

  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();  // clears the line

  void workbook_read();
  void link_followed();
  void link_broken();
  // Takes the line off the screen, so that a diagnostic line or the document written next
  // stands alone; the next count draws it again when it is due.
  void clear();

  // "Read 12 workbooks, followed 30 links, 2 broken".
  std::string text() const;

 private:
  void count_changed();

  Write write_;
  Now now_;
  Clock::time_point start_{};
  Clock::time_point last_draw_{};
  std::size_t drawn_width_ = 0;  // of the line on the screen, 0 when there is none
  bool ever_drawn_ = false;
  std::size_t workbooks_ = 0;
  std::size_t links_ = 0;
  std::size_t broken_ = 0;
};

}  // namespace quorvine
