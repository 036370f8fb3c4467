/*
 * Builds an XlsxError from a package error and renders any XlsxError as text in two forms. The
 * conversion runs once, in the constructor, and afterwards display and debug only read the stored
 * variant, so they can be called in any order and as often as needed. Both pick their text by
 * visiting that variant and pass nested errors on to those errors' own text functions. display
 * gives a sentence for people, while debug gives the alternative's name with its payload in
 * parentheses, strings escaped by quoted.
 */
#include "text/hex.h"
#include "workbook_reader/xlsx.h"

namespace workbook_reader {
namespace {

// The text in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass the test below 0x20.
    // Through unsigned char it stays 195, so UTF-8 sequences are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\')
      out += '\\', out += c;
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\0')
      out += "\\0";
    else if (byte < 0x20 || byte == 0x7F)
      out += "\\u{" + hex_upper(byte) + "}";
    else
      out += c;
  }
  return out + "\"";
}

// A package error into the XlsxError variant of the same meaning, where there is one.
XlsxError::Value from_package(const PackageError& error) {
  // std::visit needs an overload for every alternative, so a kind added to PackageError does not
  // compile until it is mapped here.
  struct Visitor {
    XlsxError::Value operator()(const PackageError::Zip& e) const {
      return XlsxError::Zip{e.error};
    }
    XlsxError::Value operator()(const PackageError::Xml& e) const {
      return XlsxError::Xml{e.error};
    }
    XlsxError::Value operator()(const PackageError::PartNotFound& e) const {
      return XlsxError::FileNotFound{e.name};
    }
    // An early end found by the package layer becomes the same XmlEof that the part readers raise
    // themselves, so callers check one kind.
    XlsxError::Value operator()(const PackageError::UnexpectedEnd& e) const {
      return XlsxError::XmlEof{e.element};
    }
    // This kind and DamagedPart have no counterpart of their own, so they stay wrapped in Package
    // and keep their details.
    XlsxError::Value operator()(const PackageError::PartTooLarge& e) const {
      return XlsxError::Package{e};
    }
    XlsxError::Value operator()(const PackageError::DamagedPart& e) const {
      return XlsxError::Package{e};
    }
  };
  return std::visit(Visitor{}, error.value());
}

}  // namespace

// Payloads are copied out of the argument, since the visitor sees it as const.
XlsxError::XlsxError(PackageError error) : value_(from_package(error)) {}

std::string XlsxError::display() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return "I/O error: " + e.error.display(); }
    std::string operator()(const Zip& e) const { return "Zip error: " + e.error.display(); }
    std::string operator()(const Vba& e) const { return "Vba error: " + e.error.display(); }
    std::string operator()(const Xml& e) const { return "Xml error: " + e.error.display(); }
    std::string operator()(const ParseFloat& e) const {
      return "Parse float error: " + float_parse_error_text(e.error);
    }
    std::string operator()(const ParseInt& e) const {
      return "Parse integer error: " + int_parse_error_text(e.error);
    }
    // XmlEof{"sst"} ends in '</sst>'. The empty name used for an end inside a string item gives
    // '</>'.
    std::string operator()(const XmlEof& e) const {
      return "Unexpected end of xml, expecting '</" + e.name + ">'";
    }
    std::string operator()(const UnexpectedNode& e) const {
      return "Expecting '" + e.name + "' node";
    }
    std::string operator()(const FileNotFound& e) const {
      return "File not found '" + e.name + "'";
    }
    std::string operator()(const Alphanumeric& e) const {
      return "Expecting alphanumeric character, got " + hex_upper(e.byte);
    }
    // The byte is printed in decimal, unlike the hex above: the digit '7' appears as 55.
    std::string operator()(const NumericColumn& e) const {
      return "Numeric character is not allowed for column name, got " + std::to_string(e.byte);
    }
    std::string operator()(const DimensionCount& e) const {
      return "Range dimension must be lower than 2. Got " + std::to_string(e.count);
    }
    // quoted adds the double quotes and escapes control characters; the other names and values in
    // display are inserted raw.
    std::string operator()(const CellTAttribute& e) const {
      return "Unknown cell 't' attribute: " + quoted(e.value);
    }
    std::string operator()(const CellRAttribute&) const { return "Cell missing 'r' attribute"; }
    // The text stands alone without a prefix, so it has to make sense by itself.
    std::string operator()(const Unexpected& e) const { return e.text; }
    std::string operator()(const CellError& e) const {
      return "Unsupported cell error value '" + e.value + "'";
    }
    std::string operator()(const Password&) const { return "Workbook is password protected"; }
    std::string operator()(const Package& e) const { return "Package error: " + e.error.display(); }
  };
  return std::visit(Visitor{}, value_);
}

std::string XlsxError::debug() const {
  struct Visitor {
    // Io shows its nested error through display even here, unlike the other wrapped errors.
    std::string operator()(const Io& e) const { return "Io(" + e.error.display() + ")"; }
    std::string operator()(const Zip& e) const { return "Zip(" + e.error.debug() + ")"; }
    std::string operator()(const Vba& e) const { return "Vba(" + e.error.debug() + ")"; }
    std::string operator()(const Xml& e) const { return "Xml(" + e.error.debug() + ")"; }
    std::string operator()(const ParseFloat& e) const {
      return "ParseFloat(" + float_parse_error_text(e.error) + ")";
    }
    std::string operator()(const ParseInt& e) const {
      return "ParseInt(" + int_parse_error_text(e.error) + ")";
    }
    std::string operator()(const XmlEof& e) const { return "XmlEof(" + quoted(e.name) + ")"; }
    std::string operator()(const UnexpectedNode& e) const {
      return "UnexpectedNode(" + quoted(e.name) + ")";
    }
    std::string operator()(const FileNotFound& e) const {
      return "FileNotFound(" + quoted(e.name) + ")";
    }
    // Decimal here but hex in display: '-' is 45 in this form.
    std::string operator()(const Alphanumeric& e) const {
      return "Alphanumeric(" + std::to_string(e.byte) + ")";
    }
    std::string operator()(const NumericColumn& e) const {
      return "NumericColumn(" + std::to_string(e.byte) + ")";
    }
    std::string operator()(const DimensionCount& e) const {
      return "DimensionCount(" + std::to_string(e.count) + ")";
    }
    std::string operator()(const CellTAttribute& e) const {
      return "CellTAttribute(" + quoted(e.value) + ")";
    }
    // Alternatives without a payload print the bare name, with no parentheses.
    std::string operator()(const CellRAttribute&) const { return "CellRAttribute"; }
    std::string operator()(const Unexpected& e) const {
      return "Unexpected(" + quoted(e.text) + ")";
    }
    std::string operator()(const CellError& e) const {
      return "CellError(" + quoted(e.value) + ")";
    }
    std::string operator()(const Password&) const { return "Password"; }
    std::string operator()(const Package& e) const { return "Package(" + e.error.debug() + ")"; }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace workbook_reader
