#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "xls/formula.h"

// The input is a parsed formula, rendered against two sheets, one external-sheet entry and one
// defined name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace workbook_reader;
  static const std::vector<std::string> sheets = {"One", "Two"};
  static const std::vector<std::uint32_t> xti = {1};
  static const std::vector<std::pair<std::string, std::string>> names = {{"Rate", "One!$A$1"}};
  static const XlsEncoding encoding = *XlsEncoding::from_codepage(1252);
  const biff::FormulaContext context{sheets, xti, names, encoding};
  biff::FormulaRenderer renderer(context);
  auto text = renderer.parse_formula(std::span(reinterpret_cast<const std::byte*>(data), size));
  if (!text) (void)text.error().debug();
  return 0;
}
