#include "workbook_reader/xlsx.h"

namespace workbook_reader {

std::string XlsxError::display() const {
  struct Visitor {
    std::string operator()(const Io& io) const { return "I/O error: " + io.error.display(); }
    std::string operator()(const NotSupported&) const { return "reader not available"; }
  };
  return std::visit(Visitor{}, value_);
}

std::string XlsxError::debug() const {
  struct Visitor {
    std::string operator()(const Io& io) const { return "Io(" + io.error.display() + ")"; }
    std::string operator()(const NotSupported&) const { return "NotSupported"; }
  };
  return std::visit(Visitor{}, value_);
}

std::expected<Xlsx, XlsxError> Xlsx::open(std::unique_ptr<ByteSource>) {
  return std::unexpected(XlsxError::NotSupported{});
}

}  // namespace workbook_reader
