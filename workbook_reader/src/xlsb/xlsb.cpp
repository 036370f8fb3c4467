#include "workbook_reader/xlsb.h"

#include "text/hex.h"

namespace workbook_reader {

std::string XlsbError::display() const {
  struct Visitor {
    std::string operator()(const Io& io) const { return "I/O error: " + io.error.display(); }
    std::string operator()(const NotSupported&) const { return "reader not available"; }
    std::string operator()(const StackLen&) const { return "Invalid stack length"; }
    std::string operator()(const Etpg& e) const { return "Unsupported etpg " + hex_upper(e.code); }
    std::string operator()(const IfTab& e) const {
      return "Unsupported iftab " + hex_upper(e.index);
    }
    std::string operator()(const BErr& e) const { return "Unsupported BErr " + hex_upper(e.code); }
    std::string operator()(const Ptg& e) const { return "Unsupported Ptf " + hex_upper(e.token); }
  };
  return std::visit(Visitor{}, value_);
}

std::string XlsbError::debug() const {
  struct Visitor {
    std::string operator()(const Io& io) const { return "Io(" + io.error.display() + ")"; }
    std::string operator()(const NotSupported&) const { return "NotSupported"; }
    std::string operator()(const StackLen&) const { return "StackLen"; }
    std::string operator()(const Etpg& e) const { return "Etpg(" + std::to_string(e.code) + ")"; }
    std::string operator()(const IfTab& e) const {
      return "IfTab(" + std::to_string(e.index) + ")";
    }
    std::string operator()(const BErr& e) const { return "BErr(" + std::to_string(e.code) + ")"; }
    std::string operator()(const Ptg& e) const { return "Ptg(" + std::to_string(e.token) + ")"; }
  };
  return std::visit(Visitor{}, value_);
}

std::expected<Xlsb, XlsbError> Xlsb::open(std::unique_ptr<ByteSource>) {
  return std::unexpected(XlsbError::NotSupported{});
}

}  // namespace workbook_reader
