/*
 * Turns number-parse failures and package errors into text. The two free functions map the same
 * enumerators to separate wordings, one for floats and one for integers. `PackageError` keeps its
 * alternative in `value_`, and `display` and `debug` each visit it with a local visitor: the first
 * builds a readable message, the second a constructor-like form such as PartNotFound("a.xml").
 * Errors that wrap another one embed that error's own text.
 */
#include <string>

#include "workbook_reader/package.h"

namespace workbook_reader {

std::string float_parse_error_text(NumberParseError error) {
  switch (error) {
    case NumberParseError::Empty: return "cannot parse float from empty string";
    case NumberParseError::Invalid: return "invalid float literal";
    case NumberParseError::OutOfRange: return "number out of range";
  }
  // Reached only by a value outside the enumerators above, which yields an empty text.
  return {};
}

std::string int_parse_error_text(NumberParseError error) {
  switch (error) {
    case NumberParseError::Empty: return "cannot parse integer from empty string";
    case NumberParseError::Invalid: return "invalid digit found in string";
    case NumberParseError::OutOfRange: return "number too large to fit in target type";
  }
  return {};
}

std::string PackageError::display() const {
  struct Visitor {
    std::string operator()(const Zip& e) const { return "Zip error: " + e.error.display(); }
    std::string operator()(const Xml& e) const { return "Xml error: " + e.error.display(); }
    std::string operator()(const PartNotFound& e) const {
      return "part '" + e.name + "' not found in the package";
    }
    // `element` is the bare tag name, as the markup is added here: "row" gives "part ended before
    // '</row>'".
    std::string operator()(const UnexpectedEnd& e) const {
      return "part ended before '</" + e.element + ">'";
    }
    std::string operator()(const PartTooLarge& e) const {
      return "part '" + e.name + "' declares " + std::to_string(e.declared_size) +
             " bytes, more than its package can hold";
    }
    std::string operator()(const DamagedPart& e) const {
      return "part '" + e.name + "' is damaged: " + e.error.display();
    }
  };
  // `std::visit` compiles only while the visitor accepts every alternative of `value_`, so a new
  // alternative needs an overload both here and in `debug`.
  return std::visit(Visitor{}, value_);
}

std::string PackageError::debug() const {
  struct Visitor {
    std::string operator()(const Zip& e) const { return "Zip(" + e.error.debug() + ")"; }
    std::string operator()(const Xml& e) const { return "Xml(" + e.error.debug() + ")"; }
    std::string operator()(const PartNotFound& e) const {
      return "PartNotFound(\"" + e.name + "\")";
    }
    std::string operator()(const UnexpectedEnd& e) const {
      return "UnexpectedEnd(\"" + e.element + "\")";
    }
    std::string operator()(const PartTooLarge& e) const {
      return "PartTooLarge(\"" + e.name + "\", " + std::to_string(e.declared_size) + ")";
    }
    // Nests the inner error's `display` text, where Zip and Xml above nest `debug`.
    std::string operator()(const DamagedPart& e) const {
      return "DamagedPart(\"" + e.name + "\", " + e.error.display() + ")";
    }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace workbook_reader
