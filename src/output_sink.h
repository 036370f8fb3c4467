// Where the document goes: text sinks with one write operation, buffered or in memory.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quorvine {

class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual std::expected<void, platform::IoError> write(std::string_view text) = 0;
};

// Collects the text in memory.
class StringSink final : public TextSink {
 public:
  StringSink() { text_.reserve(128); }
  std::expected<void, platform::IoError> write(std::string_view text) override {
    text_.append(text);
    return {};
  }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// Writes through an 8 KiB buffer into an output file or standard output.
class OutputSink final : public TextSink {
 public:
  static constexpr std::size_t kCapacity = 8192;

  explicit OutputSink(platform::OutputFile file) : file_(std::move(file)) {
    buffer_.reserve(kCapacity);
  }
  std::expected<void, platform::IoError> write(std::string_view text) override;
  // Writes out what the buffer holds.
  std::expected<void, platform::IoError> flush();

 private:
  platform::OutputFile file_;
  std::string buffer_;
};

}  // namespace quorvine
