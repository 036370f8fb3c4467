/*
 * Turns the errors of the binary workbook reader into text and takes package errors into the same
 * error type. The constructor maps a package error to a variant once. After that, display() builds
 * a sentence for people and debug() a compact form with the variant's name and fields. Both only
 * read the stored variant, so they can be called in any order and repeatedly.
 */
#include <string>

#include "text/hex.h"
#include "workbook_reader/xlsb.h"

namespace workbook_reader {
namespace {

// A package error into the XlsbError variant of the same meaning, where there is one.
XlsbError::Value from_package(const PackageError& error) {
  struct Visitor {
    XlsbError::Value operator()(const PackageError::Zip& e) const {
      return XlsbError::Zip{e.error};
    }
    XlsbError::Value operator()(const PackageError::Xml& e) const {
      return XlsbError::Xml{e.error};
    }
    // Becomes the same variant as any other missing file, so callers need to test for only one;
    // the part's name is carried over.
    XlsbError::Value operator()(const PackageError::PartNotFound& e) const {
      return XlsbError::FileNotFound{e.name};
    }
    // This kind and the two below have no counterpart here. The alternative is kept whole inside
    // Package, so its details still reach both texts.
    XlsbError::Value operator()(const PackageError::UnexpectedEnd& e) const {
      return XlsbError::Package{e};
    }
    XlsbError::Value operator()(const PackageError::PartTooLarge& e) const {
      return XlsbError::Package{e};
    }
    XlsbError::Value operator()(const PackageError::DamagedPart& e) const {
      return XlsbError::Package{e};
    }
  };
  // std::visit needs an overload for each alternative: a new package error kind does not compile
  // until it is mapped above.
  return std::visit(Visitor{}, error.value());
}

}  // namespace

XlsbError::XlsbError(PackageError error) : value_(from_package(error)) {}

std::string XlsbError::display() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return "I/O error: " + e.error.display(); }
    std::string operator()(const Zip& e) const { return "Zip error: " + e.error.display(); }
    std::string operator()(const Xml& e) const { return "Xml error: " + e.error.display(); }
    std::string operator()(const Vba& e) const { return "Vba error: " + e.error.display(); }
    // The code found is written in hexadecimal here but in decimal by debug(): 0x1D gives "got 1D"
    // here and 29 there.
    std::string operator()(const Mismatch& e) const {
      return "Expecting " + e.expected + ", got " + hex_upper(e.found);
    }
    std::string operator()(const FileNotFound& e) const {
      return "File not found: '" + e.name + "'";
    }
    // The formula parser gives this when a token finds too few operands, or when the tokens do not
    // end with exactly one.
    std::string operator()(const StackLen&) const { return "Invalid stack length"; }
    std::string operator()(const UnsupportedType& e) const {
      return "Unsupported type " + hex_upper(e.type);
    }
    std::string operator()(const Etpg& e) const { return "Unsupported etpg " + hex_upper(e.code); }
    std::string operator()(const IfTab& e) const {
      return "Unsupported iftab " + hex_upper(e.index);
    }
    std::string operator()(const BErr& e) const { return "Unsupported BErr " + hex_upper(e.code); }
    // Covers more than unknown tokens: parse_formula also gives it for a token cut short or one
    // that passes the size bound.
    std::string operator()(const Ptg& e) const { return "Unsupported Ptf " + hex_upper(e.token); }
    std::string operator()(const CellError& e) const {
      return "Unsupported Cell Error code " + hex_upper(e.code);
    }
    // A declared length of 10 against a buffer of 6 ends in "(10 > 6)".
    std::string operator()(const WideStr& e) const {
      return "Wide str length exceeds buffer length (" + std::to_string(e.ws_len) + " > " +
             std::to_string(e.buf_len) + ")";
    }
    std::string operator()(const Package& e) const { return "Package error: " + e.error.display(); }
  };
  return std::visit(Visitor{}, value_);
}

std::string XlsbError::debug() const {
  struct Visitor {
    // The I/O error gives its display text here too, while the other wrapped errors give their
    // debug text.
    std::string operator()(const Io& e) const { return "Io(" + e.error.display() + ")"; }
    std::string operator()(const Zip& e) const { return "Zip(" + e.error.debug() + ")"; }
    std::string operator()(const Xml& e) const { return "Xml(" + e.error.debug() + ")"; }
    std::string operator()(const Vba& e) const { return "Vba(" + e.error.debug() + ")"; }
    std::string operator()(const Mismatch& e) const {
      return "Mismatch(\"" + e.expected + "\", " + std::to_string(e.found) + ")";
    }
    std::string operator()(const FileNotFound& e) const {
      return "FileNotFound(\"" + e.name + "\")";
    }
    std::string operator()(const StackLen&) const { return "StackLen"; }
    std::string operator()(const UnsupportedType& e) const {
      return "UnsupportedType(" + std::to_string(e.type) + ")";
    }
    std::string operator()(const Etpg& e) const { return "Etpg(" + std::to_string(e.code) + ")"; }
    std::string operator()(const IfTab& e) const {
      return "IfTab(" + std::to_string(e.index) + ")";
    }
    std::string operator()(const BErr& e) const { return "BErr(" + std::to_string(e.code) + ")"; }
    // std::to_string promotes a one-byte code to int, so it prints as a number and not as a
    // character.
    std::string operator()(const Ptg& e) const { return "Ptg(" + std::to_string(e.token) + ")"; }
    std::string operator()(const CellError& e) const {
      return "CellError(" + std::to_string(e.code) + ")";
    }
    std::string operator()(const WideStr& e) const {
      return "WideStr(" + std::to_string(e.ws_len) + ", " + std::to_string(e.buf_len) + ")";
    }
    std::string operator()(const Package& e) const { return "Package(" + e.error.debug() + ")"; }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace workbook_reader
