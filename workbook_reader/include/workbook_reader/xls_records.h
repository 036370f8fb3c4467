// The BIFF record stream of a legacy workbook: records with their Continue fragments, and the
// shared-string table that runs across them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "workbook_reader/xls.h"
#include "workbook_reader/xls_encoding.h"

namespace workbook_reader {

// One record: its type, its data and the data of the Continue records (type 0x003C) that
// directly follow it. Views into the stream.
struct Record {
  std::uint16_t type = 0;
  std::span<const std::byte> data;
  std::vector<std::span<const std::byte>> continuations;
  std::size_t fragments_taken = 0;  // fragments that `next_fragment` has moved into `data`

  // Replaces `data` by the first remaining fragment; false when none is left.
  bool next_fragment();
  // The data followed by every remaining fragment, as one block.
  std::vector<std::byte> joined() const;
};

// Reads records in stream order.
class RecordIter {
 public:
  explicit RecordIter(std::span<const std::byte> stream) : rest_(stream) {}

  // The next record, or nothing at the end of the stream. Fails with `EoStream` ("record type
  // and length", "record length", "continue record length") when the stream ends inside a
  // record; nothing is consumed then.
  std::expected<std::optional<Record>, XlsError> next();

 private:
  std::span<const std::byte> rest_;
};

// The strings of an SST record, each a rich extended string that may run on into the
// record's Continue fragments (a fragment that continues a string's characters starts with a
// new flag byte for their width). Fails with `Len` ("sst", "rick extended string"),
// `EoStream` ("dbcs") or `ContinueRecordTooShort`. A negative count reads no string.
std::expected<std::vector<std::string>, XlsError> read_sst(Record record,
                                                           const XlsEncoding& encoding);

}  // namespace workbook_reader
