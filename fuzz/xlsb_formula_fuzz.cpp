#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "xlsb/formula.h"

// The input is a binary workbook's formula tokens, rendered against two external sheets and
// one defined name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace workbook_reader;
  static const std::vector<std::string> sheets = {"#ThisWorkbook", "Two"};
  static const std::vector<std::pair<std::string, std::string>> names = {{"Rate", "Two!$A$1"}};
  auto text = xlsb::parse_formula(std::span(data, size), sheets, names);
  if (!text) (void)text.error().debug();
  return 0;
}
