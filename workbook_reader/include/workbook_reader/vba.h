// Errors of the VBA project reader (the reader itself arrives with the legacy sheet reader).
#pragma once

#include <string>
#include <variant>

#include "workbook_reader/io.h"

namespace workbook_reader {

class VbaError {
 public:
  struct Io {
    IoError error;
  };

  VbaError(IoError error) : value_(Io{std::move(error)}) {}

  const auto& value() const { return value_; }
  std::string display() const { return "I/O error: " + std::get<Io>(value_).error.display(); }
  std::string debug() const { return "Io(" + std::get<Io>(value_).error.display() + ")"; }

 private:
  std::variant<Io> value_;
};

}  // namespace workbook_reader
