// The Xls reader. Not available yet: every open fails with `XlsError::NotSupported`.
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

class XlsError {
 public:
  struct Io { IoError error; };
  struct NotSupported {};

  XlsError(IoError error) : value_(Io{std::move(error)}) {}
  XlsError(NotSupported value) : value_(value) {}

  const auto& value() const { return value_; }
  std::string display() const;
  std::string debug() const;

 private:
  std::variant<Io, NotSupported> value_;
};

class Xls {
 public:
  using error_type = XlsError;

  static std::expected<Xls, XlsError> open(std::unique_ptr<ByteSource> source);

  const Metadata& metadata() const { return metadata_; }
  std::span<const std::string> references() const { return references_; }

 private:
  Metadata metadata_;
  std::vector<std::string> references_;
};

}  // namespace workbook_reader
