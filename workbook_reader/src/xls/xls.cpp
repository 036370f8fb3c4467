#include "workbook_reader/xls.h"

namespace workbook_reader {

std::string XlsError::display() const {
  struct Visitor {
    std::string operator()(const Io& io) const { return "I/O error: " + io.error.display(); }
    std::string operator()(const NotSupported&) const { return "reader not available"; }
  };
  return std::visit(Visitor{}, value_);
}

std::string XlsError::debug() const {
  struct Visitor {
    std::string operator()(const Io& io) const { return "Io(" + io.error.display() + ")"; }
    std::string operator()(const NotSupported&) const { return "NotSupported"; }
  };
  return std::visit(Visitor{}, value_);
}

std::expected<Xls, XlsError> Xls::open(std::unique_ptr<ByteSource>) {
  return std::unexpected(XlsError::NotSupported{});
}

}  // namespace workbook_reader
