#include "link_report.h"

#include <utility>

#include "control_escape.h"
#include "workbook_reader/text.h"

namespace quorvine {
namespace {

// Cells that a spreadsheet program would take for a formula when it opens the file: a link
// text is written by whoever made the workbook, and "=HYPERLINK(...)" must stay text. A
// leading apostrophe keeps them text, as spreadsheet users write such cells by hand.
bool reads_as_formula(std::string_view cell) {
  return !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
}

// Appends one RFC 4180 field: quoted, with its quotes doubled, when it holds a comma, a quote
// or a line break.
void append_cell(std::string& out, std::string_view cell) {
  const bool quoted = cell.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quoted) out += '"';
  if (reads_as_formula(cell)) out += '\'';
  for (const char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  if (quoted) out += '"';
}

const char* status_text(const NodeRef& link) {
  if (std::holds_alternative<NodeRef::Direct>(link.value)) return "Direct";
  if (std::holds_alternative<NodeRef::Cyclic>(link.value)) return "Cyclic";
  return "Broken";
}

// The path the document writes for `link` (none for a Cyclic link whose file is gone), as
// UTF-8: a path that is not valid UTF-8 shows U+FFFD where it is not.
std::string link_path(const NodeRef& link) {
  if (const auto* direct = std::get_if<NodeRef::Direct>(&link.value))
    return workbook_reader::utf8_lossy(direct->node->path);
  if (const auto* cyclic = std::get_if<NodeRef::Cyclic>(&link.value)) {
    const auto target = cyclic->node.lock();
    return target ? workbook_reader::utf8_lossy(target->path) : std::string();
  }
  return workbook_reader::utf8_lossy(std::get<NodeRef::Broken>(link.value).path);
}

}  // namespace

std::string broken_reason(const Failure& failure) {
  if (failure.causes.empty()) return failure.message;
  std::string reason = failure.causes.front();
  for (std::size_t i = 1; i < failure.causes.size(); ++i) reason += ": " + failure.causes[i];
  return reason;
}

void append_report_row(std::string& out, std::string_view workbook, std::string_view text,
                       const NodeRef& link, std::string_view reason) {
  append_cell(out, workbook_reader::utf8_lossy(workbook));
  out += ',';
  append_cell(out, escape_control_characters(text));
  out += ',';
  append_cell(out, link_path(link));
  out += ',';
  append_cell(out, status_text(link));
  out += ',';
  append_cell(out, escape_control_characters(reason));
  out += "\r\n";
}

LinkReport::LinkReport(platform::OutputFile file) : sink_(std::move(file)) { write(kReportHeader); }

void LinkReport::add(std::string_view workbook, std::string_view text, const NodeRef& link,
                     std::string_view reason) {
  row_.clear();
  append_report_row(row_, workbook, text, link, reason);
  write(row_);
}

void LinkReport::write(std::string_view text) {
  if (failed_) return;
  if (auto written = sink_.write(text); !written) failed_ = written.error();
}

std::expected<void, Failure> LinkReport::finish() {
  if (!failed_) {
    if (auto flushed = sink_.flush(); !flushed) failed_ = flushed.error();
  }
  if (failed_)
    return std::unexpected(Failure{"Failed to write the report file", {failed_->display()}});
  return {};
}

}  // namespace quorvine
