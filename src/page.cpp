#include "page.h"

namespace quorvine {

// Placeholder until the page template lands: the document inside a bare page.
std::expected<std::string, Failure> build_page(std::string_view json_text) {
  return "<html><body><script>const inputData = " + std::string(json_text) +
         ";</script></body></html>";
}

}  // namespace quorvine
