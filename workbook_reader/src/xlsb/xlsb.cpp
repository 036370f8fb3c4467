#include "workbook_reader/xlsb.h"

namespace workbook_reader {

std::string XlsbError::display() const {
  struct Visitor {
    std::string operator()(const Io& io) const { return "I/O error: " + io.error.display(); }
    std::string operator()(const NotSupported&) const { return "reader not available"; }
  };
  return std::visit(Visitor{}, value_);
}

std::string XlsbError::debug() const {
  struct Visitor {
    std::string operator()(const Io& io) const { return "Io(" + io.error.display() + ")"; }
    std::string operator()(const NotSupported&) const { return "NotSupported"; }
  };
  return std::visit(Visitor{}, value_);
}

std::expected<Xlsb, XlsbError> Xlsb::open(std::unique_ptr<ByteSource>) {
  return std::unexpected(XlsbError::NotSupported{});
}

}  // namespace workbook_reader
