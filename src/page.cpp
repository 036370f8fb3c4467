/*
 * Builds the page by cutting the template at its insertion point and joining the halves around the
 * escaped JSON. Both halves are views into the template, and text is copied only into the one
 * string that is returned. A template without exactly one insertion point yields a Failure before
 * anything is built.
 */
#include "page.h"

#include <algorithm>

namespace quorvine {
namespace {

constexpr std::string_view kIssueTracker = "https://github.com/quorvine/quorvine/issues";
constexpr std::string_view kEscapedLessThan = "\\u003c";

enum class TemplateError { NoInsertionPoint, SecondInsertionPoint };

std::string_view message(TemplateError error) {
  switch (error) {
    case TemplateError::NoInsertionPoint:
      return "the page template has no insertion point for the JSON document";
    case TemplateError::SecondInsertionPoint:
      return "the page template has more than one insertion point for the JSON document";
  }
  return {};
}

// Both views point into the template, which must outlive them.
struct TemplateParts {
  std::string_view before;
  std::string_view after;
};

std::expected<TemplateParts, TemplateError> split_template(std::string_view page_template) {
  const auto at = page_template.find(kJsonInsertionPoint);
  if (at == std::string_view::npos) return std::unexpected(TemplateError::NoInsertionPoint);
  const auto after = page_template.substr(at + kJsonInsertionPoint.size());
  // The search starts after the first match, so any hit is a second one.
  if (after.find(kJsonInsertionPoint) != std::string_view::npos)
    return std::unexpected(TemplateError::SecondInsertionPoint);
  return TemplateParts{page_template.substr(0, at), after};
}

// In valid JSON a "<" can only stand inside a string, where its escape denotes the same text.
void append_json_for_script(std::string& page, std::string_view json_text) {
  for (auto rest = json_text; !rest.empty();) {
    const auto at = rest.find('<');
    // With no "<" left, `at` is npos and substr takes the whole remainder.
    page += rest.substr(0, at);
    if (at == std::string_view::npos) break;
    page += kEscapedLessThan;
    rest.remove_prefix(at + 1);
  }
}

}  // namespace

std::expected<std::string, Failure> build_page_from(std::string_view page_template,
                                                    std::string_view json_text) {
  // Only the template is searched, so a JSON text that happens to contain the marker does no harm.
  const auto parts = split_template(page_template);
  if (!parts)
    return std::unexpected(Failure{
        "Failed to inline template. This shouldn't be happening in production, please report "
        "this issue to " +
            std::string(kIssueTracker),
        {std::string(message(parts.error()))}});
  // Counted first so that one reservation fits the page exactly: each "<" grows from one character
  // to six, so "a<b" needs 3 + 1 * 5 = 8.
  const auto escapes =
      static_cast<std::size_t>(std::count(json_text.begin(), json_text.end(), '<'));
  std::string page;
  page.reserve(parts->before.size() + json_text.size() + escapes * (kEscapedLessThan.size() - 1) +
               parts->after.size());
  page += parts->before;
  append_json_for_script(page, json_text);
  page += parts->after;
  return page;
}

std::expected<std::string, Failure> build_page(std::string_view json_text) {
  return build_page_from(viewer_template(), json_text);
}

}  // namespace quorvine
