// The interop tier's view of a legacy workbook's cells: opens the .xls file given and prints, as
// JSON, every sheet's values and formula texts from the library's `worksheet_range` and
// `worksheet_formula`, and the modules of its VBA project. Exit status 1 when it cannot open.
//
//   xls_cells FILE
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "workbook_reader/sheets.h"
#include "workbook_reader/xls.h"

namespace {

using nlohmann::json;
using workbook_reader::CellErrorType;
using workbook_reader::DataType;

// [kind, value]: "number", "string", "bool", "error" (its text).
json value_of(const DataType& value) {
  struct Visitor {
    // Integers are widened to double so that they share the "number" kind with floats and date
    // serials; beyond 2^53 they may be rounded.
    json operator()(std::int64_t v) const { return {"number", static_cast<double>(v)}; }
    json operator()(double v) const { return {"number", v}; }
    json operator()(const std::string& v) const { return {"string", v}; }
    json operator()(bool v) const { return {"bool", v}; }
    json operator()(DataType::DateTime v) const { return {"number", v.serial}; }
    json operator()(CellErrorType v) const {
      return {"error", std::string(workbook_reader::error_text(v))};
    }
    // Null rather than a [kind, value] pair: sheet_of takes it as the sign to leave the cell out.
    json operator()(DataType::Empty) const { return nullptr; }
  };
  return std::visit(Visitor{}, value.value());
}

json sheet_of(const workbook_reader::Xls& xls, const std::string& name) {
  json sheet = {{"name", name}, {"values", json::array()}, {"formulas", json::array()}};
  auto values = xls.worksheet_range(name);
  auto formulas = xls.worksheet_formula(name);
  // Each result has two layers, an outer one that may be empty and an inner one that may hold an
  // error. Both must be good for values and formulas alike, or the sheet is returned with both
  // arrays empty and an "error" text.
  if (!values || !*values || !formulas || !*formulas) {
    sheet["error"] = values && !*values ? values->error().display() : "no such sheet";
    return sheet;
  }
  const auto& range = **values;
  for (std::size_t i = 0; i < range.inner().size(); ++i) {
    const json value = value_of(range.inner()[i]);
    if (value.is_null()) continue;
    // Cells lie row by row, so the index splits by the width and is offset by the range's start:
    // with start (2, 1) and width 3, index 4 is row 2 + 1 = 3, column 1 + 1 = 2.
    const auto row = range.start().first + i / range.width();
    const auto column = range.start().second + i % range.width();
    sheet["values"].push_back({row, column, value[0], value[1]});
  }
  // The formula range has its own start and width, so positions are worked out from it and not
  // from the value range.
  const auto& texts = **formulas;
  for (std::size_t i = 0; i < texts.inner().size(); ++i) {
    if (texts.inner()[i].empty()) continue;
    sheet["formulas"].push_back({texts.start().first + i / texts.width(),
                                 texts.start().second + i % texts.width(), texts.inner()[i]});
  }
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: xls_cells FILE\n";
    return 2;
  }
  auto xls = workbook_reader::open_workbook<workbook_reader::Xls>(argv[1]);
  if (!xls) {
    std::cerr << xls.error().display() << "\n";
    return 1;
  }
  json out = {{"sheets", json::array()}, {"vba", nullptr}};
  for (const auto& name : xls->metadata().sheets) out["sheets"].push_back(sheet_of(*xls, name));
  // "vba" stays null without a project; one that failed to read gives its error text, and the exit
  // status is still 0.
  if (const auto& vba = xls->vba_project()) {
    if (*vba) {
      json modules = json::object();
      for (const auto& [name, source] : (*vba)->modules())
        modules[name] = std::string(reinterpret_cast<const char*>(source.data()), source.size());
      out["vba"] = {{"modules", modules}};
    } else {
      out["vba"] = {{"error", vba->error().display()}};
    }
  }
  std::cout << out.dump() << "\n";
  return 0;
}
