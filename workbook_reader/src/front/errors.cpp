/*
 * Renders the library's combined error as text in two forms, by visiting the variant in `value_`
 * with one overload per kind of error. display() puts a readable prefix before the inner error's
 * message, while debug() wraps the inner text in the name of the kind. std::visit needs an
 * overload for each alternative, so a new kind has to be added to both visitors.
 */
#include "workbook_reader/errors.h"

namespace workbook_reader {

std::string Error::display() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return "I/O error: " + e.error.display(); }
    std::string operator()(const Ods& e) const { return "Ods error: " + e.error.display(); }
    std::string operator()(const Xls& e) const { return "Xls error: " + e.error.display(); }
    std::string operator()(const Xlsb& e) const { return "Xlsb error: " + e.error.display(); }
    std::string operator()(const Xlsx& e) const { return "Xlsx error: " + e.error.display(); }
    std::string operator()(const Vba& e) const { return "Vba error: " + e.error.display(); }
    std::string operator()(const De& e) const { return "Deserializer error: " + e.error.message; }
    // A plain message is already complete and gets no prefix: "Cannot detect file format" is shown
    // just so.
    std::string operator()(const Msg& e) const { return e.text; }
  };
  return std::visit(Visitor{}, value_);
}

std::string Error::debug() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return "Io(" + e.error.display() + ")"; }
    std::string operator()(const Ods& e) const { return "Ods(" + e.error.debug() + ")"; }
    std::string operator()(const Xls& e) const { return "Xls(" + e.error.debug() + ")"; }
    std::string operator()(const Xlsb& e) const { return "Xlsb(" + e.error.debug() + ")"; }
    std::string operator()(const Xlsx& e) const { return "Xlsx(" + e.error.debug() + ")"; }
    std::string operator()(const Vba& e) const { return "Vba(" + e.error.debug() + ")"; }
    std::string operator()(const De& e) const { return "De(\"" + e.error.message + "\")"; }
    std::string operator()(const Msg& e) const { return "Msg(\"" + e.text + "\")"; }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace workbook_reader
