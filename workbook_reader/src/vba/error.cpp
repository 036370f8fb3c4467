/*
 * Turns a VbaError into text in two forms: a message to read, and a debug form that names the
 * alternative held and its fields. Both visit the variant in value_ with a local visitor that has
 * one overload per alternative, so an alternative added without an overload does not compile.
 * Errors that wrap another one append that one's own text.
 */
#include "text/hex.h"
#include "workbook_reader/vba.h"

namespace workbook_reader {

std::string VbaError::display() const {
  struct Visitor {
    std::string operator()(const Cfb& e) const { return "Cfb error: " + e.error.display(); }
    std::string operator()(const Io& e) const { return "I/O error: " + e.error.display(); }
    std::string operator()(const ModuleNotFound& e) const {
      return "Cannot find module '" + e.name + "'";
    }
    std::string operator()(const Unknown& e) const {
      // Ids are hexadecimal here and decimal in debug(): a value of 0x0016 shows there as 22.
      return "Unknown " + e.typ + " '" + hex_upper(e.val) + "'";
    }
    std::string operator()(const LibId&) const { return "Unexpected libid format"; }
    std::string operator()(const InvalidRecordId& e) const {
      return "Invalid record id: expecting " + hex_upper(e.expected) + " found " +
             hex_upper(e.found);
    }
    std::string operator()(const TextOffsetPastEnd& e) const {
      return "Module stream " + e.stream + " ends before its text offset " +
             std::to_string(e.offset);
    }
  };
  return std::visit(Visitor{}, value_);
}

std::string VbaError::debug() const {
  struct Visitor {
    std::string operator()(const Cfb& e) const { return "Cfb(" + e.error.debug() + ")"; }
    // Uses display() of the wrapped error, where Cfb uses debug(), so the inner text is the same
    // in both forms.
    std::string operator()(const Io& e) const { return "Io(" + e.error.display() + ")"; }
    std::string operator()(const ModuleNotFound& e) const {
      return "ModuleNotFound(\"" + e.name + "\")";
    }
    std::string operator()(const Unknown& e) const {
      return "Unknown { typ: \"" + e.typ + "\", val: " + std::to_string(e.val) + " }";
    }
    std::string operator()(const LibId&) const { return "LibId"; }
    std::string operator()(const InvalidRecordId& e) const {
      return "InvalidRecordId { expected: " + std::to_string(e.expected) +
             ", found: " + std::to_string(e.found) + " }";
    }
    std::string operator()(const TextOffsetPastEnd& e) const {
      return "TextOffsetPastEnd { stream: \"" + e.stream +
             "\", offset: " + std::to_string(e.offset) + " }";
    }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace workbook_reader
