// Prints what the workbook reader library reads from OpenDocument spreadsheets, as JSON, for the
// interop tier to set beside what LibreOffice exports for the same files:
//   ods_values FILE...
// One object per file: "sheets" (the table names), "names" (the named expressions as [name,
// expression]), "tables" (per table name: "start" [row, column] and "rows", each cell as
// [kind, value], kind being "empty", "float", "string" or "bool"), or "error" with the text.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "workbook_reader/ods.h"
#include "workbook_reader/sheets.h"

namespace {

using workbook_reader::DataType;
using workbook_reader::Ods;

nlohmann::json cell_json(const DataType& value) {
  if (value.is_float()) return {"float", *value.get_float()};
  if (value.is_bool()) return {"bool", *value.get_bool()};
  if (value.is_string()) return {"string", std::string(*value.get_string())};
  return {"empty", value.display()};
}

nlohmann::json table_json(const Ods& ods, const std::string& name) {
  auto range = ods.worksheet_range(name);
  if (!range) return {{"error", range.error().display()}};
  nlohmann::json rows = nlohmann::json::array();
  for (std::size_t r = 0; r < range->height(); ++r) {
    nlohmann::json row = nlohmann::json::array();
    for (std::size_t c = 0; c < range->width(); ++c)
      row.push_back(cell_json(range->inner()[r * range->width() + c]));
    rows.push_back(std::move(row));
  }
  return {{"start", {range->start().first, range->start().second}}, {"rows", std::move(rows)}};
}

nlohmann::json file_json(const std::string& path) {
  auto ods = workbook_reader::open_workbook<Ods>(path);
  if (!ods) return {{"error", ods.error().display()}};
  nlohmann::json tables = nlohmann::json::object();
  for (const auto& name : ods->metadata().sheets) tables[name] = table_json(*ods, name);
  return {{"sheets", ods->metadata().sheets},
          {"names", ods->metadata().names},
          {"tables", std::move(tables)}};
}

}  // namespace

int main(int argc, char** argv) {
  nlohmann::json files = nlohmann::json::object();
  for (int i = 1; i < argc; ++i) files[argv[i]] = file_json(argv[i]);
  std::puts(files.dump(1).c_str());
  return 0;
}
