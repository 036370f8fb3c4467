/*
 * Collects small writes in memory and hands them to the file in order; what remains at the end
 * needs a flush().
 */
#include "output_sink.h"

namespace quorvine {

std::expected<void, platform::IoError> OutputSink::write(std::string_view text) {
  if (buffer_.size() + text.size() > kCapacity) {
    if (auto flushed = flush(); !flushed) return flushed;
    // The buffer is empty here, so order holds.
    if (text.size() >= kCapacity) return file_.write_all(text);
  }
  buffer_.append(text);
  return {};
}

std::expected<void, platform::IoError> OutputSink::flush() {
  if (buffer_.empty()) return {};
  auto written = file_.write_all(buffer_);
  buffer_.clear();
  return written;
}

}  // namespace quorvine
