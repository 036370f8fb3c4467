// Placeholder until the formula tokens are rendered: only the empty formula has a text.
#include "xlsb/formula.h"

namespace workbook_reader::xlsb {

std::expected<std::string, XlsbError> parse_formula(
    std::span<const std::uint8_t> tokens, std::span<const std::string>,
    std::span<const std::pair<std::string, std::string>>) {
  if (tokens.empty()) return std::string();
  return std::unexpected(XlsbError::Ptg{tokens.front()});
}

}  // namespace workbook_reader::xlsb
