// The HTML link map page: the JSON link document inside an interactive graph page.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "failure.h"

namespace quorvine {

// The whole page around `json_text` (the JSON link document).
std::expected<std::string, Failure> build_page(std::string_view json_text);

}  // namespace quorvine
