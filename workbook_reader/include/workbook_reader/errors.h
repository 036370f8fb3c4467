// The reader front's error: wraps each format's own error, a system error or a fixed text.
#pragma once

#include <string>
#include <variant>

#include "workbook_reader/io.h"
#include "workbook_reader/ods.h"
#include "workbook_reader/vba.h"
#include "workbook_reader/xls.h"
#include "workbook_reader/xlsb.h"
#include "workbook_reader/xlsx.h"

namespace workbook_reader {

// An error of typed cell reading.
struct DeError {
  std::string message;
};

class Error {
 public:
  struct Io {
    IoError error;
  };
  struct Ods {
    OdsError error;
  };
  struct Xls {
    XlsError error;
  };
  struct Xlsb {
    XlsbError error;
  };
  struct Xlsx {
    XlsxError error;
  };
  struct Vba {
    VbaError error;
  };
  struct De {
    DeError error;
  };
  struct Msg {
    std::string text;
  };
  using Value = std::variant<Io, Ods, Xls, Xlsb, Xlsx, Vba, De, Msg>;

  Error(IoError e) : value_(Io{std::move(e)}) {}
  Error(OdsError e) : value_(Ods{std::move(e)}) {}
  Error(XlsError e) : value_(Xls{std::move(e)}) {}
  Error(XlsbError e) : value_(Xlsb{std::move(e)}) {}
  Error(XlsxError e) : value_(Xlsx{std::move(e)}) {}
  Error(VbaError e) : value_(Vba{std::move(e)}) {}
  Error(DeError e) : value_(De{std::move(e)}) {}
  static Error msg(std::string text) { return Error(Msg{std::move(text)}); }
  // The failure of an open that ran out of memory (`Msg`).
  static Error out_of_memory() { return msg("Not enough memory to read the workbook"); }

  const Value& value() const { return value_; }
  // "Xlsx error: Zip error: invalid Zip archive", "Cannot detect file format", ...
  std::string display() const;
  // The variant's name and the held value: Xlsx(Zip(InvalidArchive)), Msg("...").
  std::string debug() const;

 private:
  explicit Error(Msg m) : value_(std::move(m)) {}
  Value value_;
};

}  // namespace workbook_reader
