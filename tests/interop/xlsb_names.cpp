// Prints what the workbook reader library reads from binary workbooks, as JSON, for the interop
// tier to set beside what SheetJS reads from the same files:
//   xlsb_names FILE...
// One object per file name (without its folder): "sheets" (the sheet names), "names" (the
// defined names as [name, formula text]), "strings" (the shared-string count), or "error" with
// the text.
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "workbook_reader/sheets.h"
#include "workbook_reader/xlsb.h"

namespace {

nlohmann::json file_json(const std::string& path) {
  auto xlsb = workbook_reader::open_workbook<workbook_reader::Xlsb>(path);
  if (!xlsb) return {{"error", xlsb.error().display()}};
  nlohmann::json names = nlohmann::json::array();
  for (const auto& [name, formula] : xlsb->metadata().names) names.push_back({name, formula});
  return {{"sheets", xlsb->metadata().sheets},
          {"names", std::move(names)},
          {"strings", xlsb->shared_string_count()}};
}

}  // namespace

int main(int argc, char** argv) {
  nlohmann::json out = nlohmann::json::object();
  for (int i = 1; i < argc; ++i)
    out[std::filesystem::path(argv[i]).filename().string()] = file_json(argv[i]);
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
