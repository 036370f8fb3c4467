// The shared-string table of a legacy workbook: the SST record ([MS-XLS]), whose strings
// run on into its Continue records.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "workbook_reader/xls.h"
#include "workbook_reader/xls_encoding.h"
#include "xls/records.h"

namespace workbook_reader::biff {

// The strings of an SST record, each a rich extended string that may run on into the
// record's Continue fragments (a fragment that continues a string's characters starts with a
// new flag byte for their width). Fails with `Len` ("sst", "rick extended string"),
// `EoStream` ("dbcs") or `ContinueRecordTooShort`. A negative count reads no string.
std::expected<std::vector<std::string>, XlsError> read_sst(const Record& record,
                                                           const XlsEncoding& encoding);

}  // namespace workbook_reader::biff
