// The state behind a ZipEntryReader, shared by the archive (which creates it) and the reader.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "workbook_reader/zip.h"
#include "zip/inflater.h"

namespace workbook_reader {

struct ZipEntryReader::State {
  ByteSource* source = nullptr;
  std::uint64_t declared_size = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t first_input_offset = 0;  // where the entry's data starts in the source
  std::uint64_t next_input_offset = 0;   // where the next compressed byte is in the source
  std::uint64_t input_left = 0;          // compressed bytes not read from the source yet
  std::uint64_t output_left = 0;         // declared bytes not produced yet
  std::uint32_t expected_crc = 0;
  std::uint32_t stored_crc = 0;    // of a stored entry's bytes; the inflater keeps its own
  bool stream_ended = false;       // inflate met the end of the deflate stream
  bool finished = false;           // End was delivered: sizes and CRC-32 checked
  std::optional<IoError> failure;  // once failed, every call repeats the error

  std::optional<zip_detail::Inflater> inflater;  // for a deflated entry
  std::vector<std::byte> input;
  std::vector<std::byte> output;
  std::size_t output_pos = 0;
  std::size_t output_end = 0;
};

namespace zip_detail {

// The state for reading `info`'s data, which starts at `data_offset` of `source`.
std::expected<std::unique_ptr<ZipEntryReader::State>, IoError> make_entry_state(
    ByteSource& source, const ZipEntryInfo& info, std::uint64_t data_offset);

}  // namespace zip_detail
}  // namespace workbook_reader
