#include "workbook_reader/vba.h"

namespace workbook_reader {

std::string VbaError::display() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return "I/O error: " + e.error.display(); }
  };
  return std::visit(Visitor{}, value_);
}

std::string VbaError::debug() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return "Io(" + e.error.display() + ")"; }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace workbook_reader
