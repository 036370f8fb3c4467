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
  using Value = std::variant<Io>;

  VbaError(IoError error) : value_(Io{std::move(error)}) {}

  const Value& value() const { return value_; }
  // "I/O error: " and the I/O error's own text.
  std::string display() const;
  // The variant's name and its payload: Io(...).
  std::string debug() const;

 private:
  Value value_;
};

}  // namespace workbook_reader
