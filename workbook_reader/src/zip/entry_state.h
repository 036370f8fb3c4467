// The state behind a ZipEntryReader, shared by the archive (which creates it) and the reader.
#pragma once

#include <zlib.h>

#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "workbook_reader/zip.h"

namespace workbook_reader {

struct ZipEntryReader::State {
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State();

  ByteSource* source = nullptr;
  bool deflated = false;
  std::uint64_t declared_size = 0;
  std::uint64_t next_input_offset = 0;  // where the next compressed byte is in the source
  std::uint64_t input_left = 0;         // compressed bytes not read from the source yet
  std::uint64_t output_left = 0;        // declared bytes not produced yet
  std::uint32_t expected_crc = 0;
  std::uint32_t crc = 0;
  bool stream_ended = false;       // inflate met the end of the deflate stream
  bool finished = false;           // End was delivered: sizes and CRC-32 checked
  std::optional<IoError> failure;  // once failed, every call repeats the error

  z_stream inflater{};  // lives at a fixed address: zlib's state points back to it
  bool inflater_ready = false;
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
