/*
 * Cuts the byte stream into records and lets a record's data be read together with the Continue
 * data after it. RecordIter checks the lengths of the Continue records it gathers; Fragments then
 * steps through them, and FragmentCursor reads them as one run. The cursor counts the bytes ahead
 * at the start, so a read that is too long fails before anything moves, and the loops can cross
 * fragments without checking each step.
 */
#include "xls/records.h"

#include <algorithm>

#include "xls/biff_format.h"

namespace workbook_reader::biff {

std::optional<std::span<const std::byte>> Fragments::next() {
  ByteCursor cursor(records_);
  cursor.skip(2);  // the type: only Continue records stand here
  const std::size_t length = cursor.u16le();
  const auto data = cursor.bytes(length);
  // An empty span fails the header read, which is how the walk ends.
  if (cursor.failed()) return std::nullopt;
  records_ = cursor.rest();
  return data;
}

std::expected<Record, XlsError> RecordIter::next() {
  if (rest_.empty()) return Record{};
  ByteCursor cursor(rest_);
  const std::uint16_t type = cursor.u16le();
  const std::size_t length = cursor.u16le();
  if (cursor.failed()) return std::unexpected(XlsError::EoStream{"record type and length"});
  const auto data = cursor.bytes(length);
  if (cursor.failed()) return std::unexpected(XlsError::EoStream{"record length"});

  // Continue records follow directly; one of only 4 bytes (empty) at the very end of the stream
  // is not taken as a fragment.
  const std::size_t continues_at = cursor.position();
  while (cursor.remaining() > kRecordHeaderSize) {
    const std::size_t header_at = cursor.position();
    if (cursor.u16le() != kContinue) {
      cursor.seek(header_at);
      break;
    }
    cursor.skip(cursor.u16le());
    if (cursor.failed()) return std::unexpected(XlsError::EoStream{"continue record length"});
  }
  Record record{Record::Kind::Record, type, data,
                rest_.subspan(continues_at, cursor.position() - continues_at)};
  rest_ = cursor.rest();
  return record;
}

FragmentCursor::FragmentCursor(std::span<const std::byte> data, Fragments fragments)
    : current_(data), fragments_(fragments) {
  // This walks the parameter, leaving the member copy at the first fragment for next_fragment.
  for (auto fragment = fragments.next(); fragment; fragment = fragments.next())
    ahead_ += fragment->size();
}

bool FragmentCursor::next_fragment() {
  auto fragment = fragments_.next();
  if (!fragment) return false;
  // The whole fragment counts, read or not: leaving one of 10 bytes after reading 4 adds 10.
  passed_ += current_.position() + current_.remaining();
  ahead_ -= fragment->size();
  current_ = ByteCursor(*fragment);
  return true;
}

void FragmentCursor::skip(std::size_t n) {
  if (failed_ || remaining() < n) {
    failed_ = true;
    return;
  }
  for (;;) {
    const std::size_t here = std::min(n, current_.remaining());
    current_.skip(here);
    n -= here;
    // Returns at a fragment's end without entering the next, so a string reader can call
    // next_fragment itself and find the flag byte at its start.
    if (n == 0) return;
    next_fragment();  // there is one: the bytes left were counted
  }
}

void FragmentCursor::read(std::span<std::byte> out) {
  if (failed_ || remaining() < out.size()) {
    failed_ = true;
    return;
  }
  for (;;) {
    // With 1 byte left, a 4-byte field takes 1 here, then 3 from a next fragment that holds them.
    const auto here = current_.bytes(std::min(out.size(), current_.remaining()));
    std::copy(here.begin(), here.end(), out.begin());
    out = out.subspan(here.size());
    if (out.empty()) return;
    next_fragment();  // there is one: the bytes left were counted
  }
}

std::span<const std::byte> FragmentCursor::bytes(std::size_t n, std::vector<std::byte>& scratch) {
  if (failed_ || remaining() < n) {
    failed_ = true;
    return {};
  }
  while (n > 0 && current_.at_end()) next_fragment();  // the bytes lie ahead: move to them
  if (current_.remaining() >= n) return current_.bytes(n);
  // The resize and read may move or overwrite what an earlier call returned from the same scratch.
  scratch.resize(n);
  read(scratch);
  return scratch;
}

}  // namespace workbook_reader::biff
