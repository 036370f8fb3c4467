// The Xlsb reader. Not available yet: every open fails with `XlsbError::NotSupported`.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "workbook_reader/io.h"
#include "workbook_reader/metadata.h"

namespace workbook_reader {

class XlsbError {
 public:
  struct Io {
    IoError error;
  };
  struct NotSupported {};

  XlsbError(IoError error) : value_(Io{std::move(error)}) {}
  XlsbError(NotSupported value) : value_(value) {}

  const auto& value() const { return value_; }
  std::string display() const;
  std::string debug() const;

 private:
  std::variant<Io, NotSupported> value_;
};

class Xlsb {
 public:
  using error_type = XlsbError;

  static std::expected<Xlsb, XlsbError> open(std::unique_ptr<ByteSource> source);

  const Metadata& metadata() const { return metadata_; }
  std::span<const std::string> references() const { return references_; }

 private:
  Metadata metadata_;
  std::vector<std::string> references_;
};

}  // namespace workbook_reader
