/*
 * Turns an XmlError into text in two forms: display() gives a message in plain words, debug() the
 * name of the error's alternative with its data in parentheses. Both hand the variant value_ to
 * std::visit with a local Visitor, which needs an overload for each alternative, so a new kind of
 * error does not compile until both visitors handle it. markup_name() serves the two of them.
 */
#include "workbook_reader/xml.h"

namespace workbook_reader {
namespace {

// The article is part of the name, so that it reads on after "inside ". A value that matches no
// case gives an empty string.
std::string markup_name(XmlError::Markup markup) {
  switch (markup) {
    case XmlError::Markup::Tag: return "a tag";
    case XmlError::Markup::Comment: return "a comment";
    case XmlError::Markup::CData: return "a CDATA section";
    case XmlError::Markup::ProcessingInstruction: return "a processing instruction";
    case XmlError::Markup::DocType: return "a DOCTYPE declaration";
  }
  return {};
}

}  // namespace

std::string XmlError::display() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return "I/O error: " + e.error.display(); }
    std::string operator()(const UnexpectedEof& e) const {
      return "unexpected end of document inside " + markup_name(e.inside);
    }
    std::string operator()(const InvalidMarkup&) const { return "invalid markup after '<!'"; }
    // The limit is spelled out here, not computed from the kMaxTokenSize that XmlReader::fill()
    // tests: a change there must be repeated in this text.
    std::string operator()(const TokenTooLarge&) const {
      return "markup or text token larger than 64 MiB";
    }
    std::string operator()(const UnsupportedEncoding& e) const {
      return "unsupported encoding: " + e.name;
    }
    // The attribute walk has already cut the key to 64 bytes and made it valid UTF-8, so it is
    // appended as it stands.
    std::string operator()(const UnquotedValue& e) const {
      return "attribute value not in quotes: " + e.key;
    }
    std::string operator()(const ExpectedEq& e) const {
      return "attribute key not followed by '=': " + e.key;
    }
    std::string operator()(const QuoteInKey&) const { return "quote in attribute key"; }
    std::string operator()(const DuplicateKey& e) const { return "duplicate attribute: " + e.key; }
    std::string operator()(const UnclosedValue& e) const {
      return "attribute value without closing quote: " + e.key;
    }
    std::string operator()(const UnrecognizedEntity& e) const {
      return "unrecognized entity: " + e.name;
    }
    std::string operator()(const UnterminatedEntity&) const {
      return "entity reference without ';'";
    }
    // The text holds the whole reference, '&' and ';' included, as in "invalid character
    // reference: &#0;", while an unrecognized entity brings its bare name: "&foo;" is reported as
    // "foo".
    std::string operator()(const InvalidCharRef& e) const {
      return "invalid character reference: " + e.text;
    }
    std::string operator()(const TextExpected&) const { return "expected text content"; }
  };
  // std::visit requires one return type from all overloads, hence std::string even where a literal
  // is returned.
  return std::visit(Visitor{}, value_);
}

std::string XmlError::debug() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return "Io(" + e.error.display() + ")"; }
    // The phrase of markup_name() is used here too, giving "UnexpectedEof(a comment)" rather than
    // the enumerator's name.
    std::string operator()(const UnexpectedEof& e) const {
      return "UnexpectedEof(" + markup_name(e.inside) + ")";
    }
    std::string operator()(const InvalidMarkup&) const { return "InvalidMarkup"; }
    std::string operator()(const TokenTooLarge&) const { return "TokenTooLarge"; }
    // Strings are put between quotes without escaping: the result is meant to be read, not parsed
    // back.
    std::string operator()(const UnsupportedEncoding& e) const {
      return "UnsupportedEncoding(\"" + e.name + "\")";
    }
    std::string operator()(const UnquotedValue& e) const {
      return "UnquotedValue(\"" + e.key + "\")";
    }
    std::string operator()(const ExpectedEq& e) const { return "ExpectedEq(\"" + e.key + "\")"; }
    std::string operator()(const QuoteInKey&) const { return "QuoteInKey"; }
    std::string operator()(const DuplicateKey& e) const {
      return "DuplicateKey(\"" + e.key + "\")";
    }
    std::string operator()(const UnclosedValue& e) const {
      return "UnclosedValue(\"" + e.key + "\")";
    }
    std::string operator()(const UnrecognizedEntity& e) const {
      return "UnrecognizedEntity(\"" + e.name + "\")";
    }
    std::string operator()(const UnterminatedEntity&) const { return "UnterminatedEntity"; }
    std::string operator()(const InvalidCharRef& e) const {
      return "InvalidCharRef(\"" + e.text + "\")";
    }
    std::string operator()(const TextExpected&) const { return "TextExpected"; }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace workbook_reader
