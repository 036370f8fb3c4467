// Workbook files for end-to-end tests, made in memory.
#pragma once

#include <string>
#include <vector>

namespace quorvine::test_support {

// The bytes of a minimal .xlsx workbook whose external links have the relationship targets
// `targets`, one link each, in order (URI references: a space is written %20).
std::string xlsx_linking_to(const std::vector<std::string>& targets);

// The bytes of a minimal BIFF8 .xls workbook (a Compound File holding a "Workbook" stream) whose
// supporting-book records name `paths`, as MS-XLS virtual paths (U+0001 U+0004 "x" is ..\x),
// stored as two-byte strings.
std::string xls_linking_to(const std::vector<std::u16string>& paths);

// The bytes of a legacy workbook saved with a password: its globals start with a FilePass
// record, after which everything is encrypted.
std::string xls_password_protected();

// The bytes of an Office Open XML workbook saved with a password: no ZIP package but a
// Compound File holding the "EncryptionInfo" and "EncryptedPackage" streams.
std::string xlsx_password_protected();

// The bytes of a minimal OpenDocument spreadsheet: one table, one value, and the empty cells
// and rows that producers repeat to the end of the sheet.
std::string ods_workbook();

// The bytes of a minimal binary workbook (.xlsb): two sheets, a shared string, a defined name,
// and an external sheet table (which names no file: a binary workbook has no links).
std::string xlsb_workbook();

}  // namespace quorvine::test_support
