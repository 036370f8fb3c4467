#include "workbook_reader/ods.h"

namespace workbook_reader {

std::string OdsError::display() const {
  struct Visitor {
    std::string operator()(const Io& io) const { return "I/O error: " + io.error.display(); }
    std::string operator()(const NotSupported&) const { return "reader not available"; }
  };
  return std::visit(Visitor{}, value_);
}

std::string OdsError::debug() const {
  struct Visitor {
    std::string operator()(const Io& io) const { return "Io(" + io.error.display() + ")"; }
    std::string operator()(const NotSupported&) const { return "NotSupported"; }
  };
  return std::visit(Visitor{}, value_);
}

std::expected<Ods, OdsError> Ods::open(std::unique_ptr<ByteSource>) {
  return std::unexpected(OdsError::NotSupported{});
}

}  // namespace workbook_reader
