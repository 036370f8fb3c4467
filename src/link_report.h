// The link report: one CSV row for every link a run meets, with where it leads, whether it is
// Direct, Cyclic or Broken, and why a Broken link is broken; for the people who repair links
// in their spreadsheet program.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "failure.h"
#include "node.h"
#include "output_sink.h"

namespace quorvine {

// The report's first bytes: a UTF-8 byte order mark, by which Excel on Windows reads the file
// as UTF-8 rather than in the system's ANSI code page, and the header row.
inline constexpr std::string_view kReportHeader =
    "\xEF\xBB\xBF"
    "Linking workbook,Link text,Resolved path,Status,Reason\r\n";

// What a failed scan says in the report's Reason column: the causes beneath the outermost
// message (a reader's error chain such as "Xls error: Workbook is password protected"), or the
// message itself when it has none (a system error such as "No such file or directory").
std::string broken_reason(const Failure& failure);

// Appends one row (RFC 4180, CRLF at its end). The link text and the reason come from files
// and have their control characters escaped as diagnostic lines have them; paths are written
// as the document writes them. `workbook` and `text` are empty for a root that failed.
void append_report_row(std::string& out, std::string_view workbook, std::string_view text,
                       const NodeRef& link, std::string_view reason);

// The report file, written row by row as the tree meets the links.
class LinkReport {
 public:
  // Starts the file with `kReportHeader`.
  explicit LinkReport(platform::OutputFile file);

  // Adds the row of one link (see `append_report_row`). After a failed write the rows that
  // follow are dropped; `finish` reports the failure.
  void add(std::string_view workbook, std::string_view text, const NodeRef& link,
           std::string_view reason = {});

  // Writes out what is buffered. Fails with "Failed to write the report file", caused by the
  // first failed write.
  std::expected<void, Failure> finish();

 private:
  void write(std::string_view text);

  OutputSink sink_;
  std::string row_;
  std::optional<platform::IoError> failed_;
};

}  // namespace quorvine
