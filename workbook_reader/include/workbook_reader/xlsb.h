// The Xlsb reader. Not available yet: every open fails with `XlsbError::NotSupported`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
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
  // A formula whose operators or calls find too few operands, or that does not leave exactly
  // one.
  struct StackLen {};
  // A formula token's extended subtype or attribute that is not known.
  struct Etpg {
    std::uint8_t code;
  };
  // A function number beyond the built-in function table.
  struct IfTab {
    std::size_t index;
  };
  // A formula error constant that is not known.
  struct BErr {
    std::uint8_t code;
  };
  // A formula token that is not known (or is cut short, or renders too long a text).
  struct Ptg {
    std::uint8_t token;
  };
  using Value = std::variant<Io, NotSupported, StackLen, Etpg, IfTab, BErr, Ptg>;

  XlsbError(IoError error) : value_(Io{std::move(error)}) {}
  template <class V>
  requires std::is_constructible_v<Value, V> XlsbError(V value) : value_(std::move(value)) {}

  const auto& value() const { return value_; }
  std::string display() const;
  std::string debug() const;

 private:
  Value value_;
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
