#include "progress_line.h"

#include <utility>

#include "platform/platform.h"

namespace quorvine {

void ProgressLine::start(Write write, Now now) {
  write_ = std::move(write);
  now_ = std::move(now);
  start_ = now_();
}

void ProgressLine::start_on_terminal(bool verbose) {
  if (!verbose && platform::stderr_is_terminal())
    start(platform::write_stderr, [] { return Clock::now(); });
}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::workbook_read() {
  ++workbooks_;
  count_changed();
}

void ProgressLine::link_followed() {
  ++links_;
  count_changed();
}

void ProgressLine::link_broken() {
  ++broken_;
  count_changed();
}

std::string ProgressLine::text() const {
  return "Read " + std::to_string(workbooks_) + " workbooks, followed " + std::to_string(links_) +
         " links, " + std::to_string(broken_) + " broken";
}

// The line is overwritten in place after a carriage return (counts only grow, so a new line
// covers the one before), and cleared with spaces: both work on every terminal and console,
// where cursor escapes do not.
void ProgressLine::count_changed() {
  if (!write_) return;
  const Clock::time_point now = now_();
  if (now - start_ < kFirstDrawAfter) return;
  if (ever_drawn_ && now - last_draw_ < kRedrawEvery) return;
  const std::string line = text();
  write_("\r" + line);
  drawn_width_ = line.size();
  last_draw_ = now;
  ever_drawn_ = true;
}

void ProgressLine::clear() {
  if (drawn_width_ == 0) return;
  write_("\r" + std::string(drawn_width_, ' ') + "\r");
  drawn_width_ = 0;
}

}  // namespace quorvine
