// The HTML link map page: the JSON link document inside an interactive graph page.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "failure.h"

namespace quorvine {

// Where the page template takes the JSON link document; the template holds it exactly once.
inline constexpr std::string_view kJsonInsertionPoint = "{{json_data}}";

// The page template compiled into the program (generated at build time from viewer.html).
std::string_view viewer_template();

// The whole page around `json_text` (the JSON link document): the template with the document
// at its insertion point, every "<" of the document written as the JSON escape \u003c so that
// no path or owner text can end the script element. Fails with "Failed to inline template. ..."
// when the template does not hold exactly one insertion point.
std::expected<std::string, Failure> build_page(std::string_view json_text);

// The same with another template, for tests.
std::expected<std::string, Failure> build_page_from(std::string_view page_template,
                                                    std::string_view json_text);

}  // namespace quorvine
