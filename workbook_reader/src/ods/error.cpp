/*
 * Carries an error raised in the package layer into the spreadsheet reader's own error variant,
 * and renders that variant as text in two forms. The constructor translates once, so afterwards
 * display() and debug() dispatch on the stored alternative alone and change nothing. Both build
 * their strings from the payload, handing nested errors to their own display() or debug() and
 * sharing the helpers for bytes and number parse errors. Each visitor has one overload per
 * alternative, and std::visit requires a result for every one, so a new alternative needs a branch
 * in both.
 */
#include <string>

#include "workbook_reader/ods.h"

namespace workbook_reader {
namespace {

// "[97, 112, 112]": each byte as a decimal number.
std::string byte_list(const std::vector<std::uint8_t>& bytes) {
  std::string out = "[";
  // The separator goes before every item but the first, so {97, 112} gives "[97, 112]" and an
  // empty vector gives "[]". The byte is promoted to an integer for std::to_string, so it prints
  // as a number and not as a character.
  for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? ", " : "") + std::to_string(bytes[i]);
  return out + "]";
}

// A package error into the OdsError variant of the same meaning, where there is one.
OdsError::Value from_package(const PackageError& error) {
  // Every overload returns OdsError::Value, not its own alternative, because std::visit needs one
  // common return type.
  struct Visitor {
    OdsError::Value operator()(const PackageError::Zip& e) const { return OdsError::Zip{e.error}; }
    OdsError::Value operator()(const PackageError::Xml& e) const { return OdsError::Xml{e.error}; }
    OdsError::Value operator()(const PackageError::PartNotFound& e) const {
      return OdsError::FileNotFound{e.name};
    }
    OdsError::Value operator()(const PackageError::UnexpectedEnd& e) const {
      return OdsError::Eof{e.element};
    }
    // This case and the next have no counterpart in OdsError, so the whole package error is
    // wrapped and its details stay available to both renderings.
    OdsError::Value operator()(const PackageError::PartTooLarge& e) const {
      return OdsError::Package{e};
    }
    OdsError::Value operator()(const PackageError::DamagedPart& e) const {
      return OdsError::Package{e};
    }
  };
  return std::visit(Visitor{}, error.value());
}

}  // namespace

// A PackageError given where an OdsError is expected, as in calls to failure(), converts here. The
// payload is copied, since from_package takes its argument by const reference.
OdsError::OdsError(PackageError error) : value_(from_package(error)) {}

std::string OdsError::display() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return "I/O error: " + e.error.display(); }
    std::string operator()(const Zip& e) const { return "Zip error: " + e.error.display(); }
    std::string operator()(const Xml& e) const { return "Xml error: " + e.error.display(); }
    std::string operator()(const ParseInt& e) const {
      return "Parse integer error: " + int_parse_error_text(e.error);
    }
    std::string operator()(const ParseFloat& e) const {
      return "Parse float error: " + float_parse_error_text(e.error);
    }
    std::string operator()(const InvalidMime& e) const {
      return "Invalid MIME type: " + byte_list(e.bytes);
    }
    std::string operator()(const FileNotFound& e) const {
      return "'" + e.name + "' file not found in archive";
    }
    std::string operator()(const Eof& e) const {
      return "Expecting '" + e.name + "' node, found end of xml file";
    }
    // A comment inside a row, for instance, arrives here from read_row with "table-cell" as the
    // expected name.
    std::string operator()(const Mismatch& e) const {
      return "Expecting '" + e.expected + "', found '" + e.found + "'";
    }
    std::string operator()(const Package& e) const { return "Package error: " + e.error.display(); }
    std::string operator()(const TableNotFound& e) const {
      return "Table '" + e.name + "' not found";
    }
    // No prefix is added here: the nested error's text is the entire message.
    std::string operator()(const TooLarge& e) const { return e.error.display(); }
  };
  return std::visit(Visitor{}, value_);
}

// The form is the alternative's name around its payload. Strings are placed between the quotes
// unchanged, without escaping.
std::string OdsError::debug() const {
  struct Visitor {
    // The payload is the display text even in this form, as it is for TooLarge; Zip, Xml and
    // Package use the nested debug text.
    std::string operator()(const Io& e) const { return "Io(" + e.error.display() + ")"; }
    std::string operator()(const Zip& e) const { return "Zip(" + e.error.debug() + ")"; }
    std::string operator()(const Xml& e) const { return "Xml(" + e.error.debug() + ")"; }
    std::string operator()(const ParseInt& e) const {
      return "ParseInt(" + int_parse_error_text(e.error) + ")";
    }
    std::string operator()(const ParseFloat& e) const {
      return "ParseFloat(" + float_parse_error_text(e.error) + ")";
    }
    std::string operator()(const InvalidMime& e) const {
      return "InvalidMime(" + byte_list(e.bytes) + ")";
    }
    std::string operator()(const FileNotFound& e) const {
      return "FileNotFound(\"" + e.name + "\")";
    }
    std::string operator()(const Eof& e) const { return "Eof(\"" + e.name + "\")"; }
    std::string operator()(const Mismatch& e) const {
      return "Mismatch { expected: \"" + e.expected + "\", found: \"" + e.found + "\" }";
    }
    std::string operator()(const Package& e) const { return "Package(" + e.error.debug() + ")"; }
    std::string operator()(const TableNotFound& e) const {
      return "TableNotFound(\"" + e.name + "\")";
    }
    std::string operator()(const TooLarge& e) const {
      return "TooLarge(" + e.error.display() + ")";
    }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace workbook_reader
