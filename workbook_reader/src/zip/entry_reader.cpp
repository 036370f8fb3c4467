// Reading one entry's data: stored bytes copied, deflated bytes inflated by the library's
// inflater (zip/inflater.h), both bounded by the size the central directory declares and
// checked against its CRC-32 at the end.
#include <algorithm>

#include "zip/crc32.h"
#include "zip/entry_state.h"
#include "zip/zip_format.h"

namespace workbook_reader {
namespace {

constexpr std::size_t kInputBufferSize = 64 * 1024;
constexpr std::size_t kOutputBufferSize = 64 * 1024;

// The entry's data read through the stream is not what the directory promises.
IoError fault(EntryFault kind) { return IoError::EntryData{kind}; }

using State = ZipEntryReader::State;

std::expected<void, IoError> refill_input(State& s) {
  if (!s.inflater->needs_input() || s.input_left == 0) return {};
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(s.input.size(), s.input_left));
  auto read = s.source->read_at(s.next_input_offset, std::span(s.input).first(n));
  if (!read) return std::unexpected(read.error());
  if (*read == 0) return std::unexpected(IoError::UnexpectedEof{});
  s.next_input_offset += *read;
  s.input_left -= *read;
  s.inflater->give_input(std::span(s.input).first(*read));
  return {};
}

// One inflate call into `out`; returns the bytes written. A call that writes nothing and does
// not end the stream, once every compressed byte has been given and used, means the deflate
// data stops mid-stream.
std::expected<std::size_t, IoError> inflate_step(State& s, std::span<std::byte> out,
                                                 bool last_output) {
  if (auto input = refill_input(s); !input) return std::unexpected(input.error());
  auto step = s.inflater->inflate(out, last_output && s.input_left == 0);
  if (!step) return std::unexpected(fault(step.error()));
  s.stream_ended = step->ended;
  if (step->produced == 0 && !step->ended && s.inflater->needs_input() && s.input_left == 0)
    return std::unexpected(fault(EntryFault::DeflateCut));
  return step->produced;
}

// Inflates into `out` until it is full or the deflate stream ends; returns the bytes written.
std::expected<std::size_t, IoError> inflate_into(State& s, std::span<std::byte> out) {
  const bool last_output = out.size() >= s.output_left;
  std::size_t written = 0;
  while (written < out.size() && !s.stream_ended) {
    auto step = inflate_step(s, out.subspan(written), last_output);
    if (!step) return step;
    written += *step;
  }
  return written;
}

// Once the declared size has been produced, the deflate stream must end without producing one
// byte more: a stream that would inflate past its declared size (a zip bomb lying about its
// size) fails here, after at most one further byte.
std::expected<void, IoError> expect_stream_end(State& s) {
  std::byte spare{};
  while (!s.stream_ended) {
    auto step = inflate_step(s, std::span(&spare, 1), false);
    if (!step) return std::unexpected(step.error());
    if (*step > 0) return std::unexpected(fault(EntryFault::Longer));
  }
  return {};
}

std::expected<void, IoError> check_end(State& s) {
  if (s.inflater)
    if (auto end = expect_stream_end(s); !end) return end;
  const std::uint32_t crc = s.inflater ? s.inflater->crc() : s.stored_crc;
  if (crc != s.expected_crc) return std::unexpected(fault(EntryFault::CrcMismatch));
  return {};
}

// Fills the output buffer with the next decompressed bytes, never past the declared size; an
// empty buffer afterwards means the entry is complete and checked.
std::expected<void, IoError> produce(State& s) {
  s.output_pos = s.output_end = 0;
  if (s.output_left == 0) return check_end(s);
  const auto want =
      static_cast<std::size_t>(std::min<std::uint64_t>(s.output.size(), s.output_left));
  const auto out = std::span(s.output).first(want);
  std::size_t got = want;
  if (s.inflater) {
    auto inflated = inflate_into(s, out);
    if (!inflated) return std::unexpected(inflated.error());
    got = *inflated;
    if (got == 0) return std::unexpected(fault(EntryFault::Shorter));
  } else {
    if (auto read = s.source->read_exact_at(s.next_input_offset, out); !read) return read;
    s.next_input_offset += got;
    s.stored_crc = zip_detail::crc32_update(s.stored_crc, out);
  }
  s.output_left -= got;
  s.output_end = got;
  return {};
}

}  // namespace

namespace zip_detail {

std::expected<std::unique_ptr<State>, IoError> make_entry_state(ByteSource& source,
                                                                const ZipEntryInfo& info,
                                                                std::uint64_t data_offset) {
  auto s = std::make_unique<State>();
  s->source = &source;
  s->declared_size = info.uncompressed_size;
  s->compressed_size = info.compressed_size;
  s->first_input_offset = data_offset;
  s->next_input_offset = data_offset;
  s->input_left = info.compressed_size;
  s->output_left = info.uncompressed_size;
  s->expected_crc = info.crc32;
  // Buffers have fixed sizes, smaller only for a small entry: a declared size may lie, so it
  // can shrink a buffer but never grow one.
  s->output.resize(static_cast<std::size_t>(
      std::clamp<std::uint64_t>(info.uncompressed_size, 1, kOutputBufferSize)));
  if (info.method == zip_format::kMethodDeflated) {
    s->input.resize(static_cast<std::size_t>(
        std::clamp<std::uint64_t>(info.compressed_size, 1, kInputBufferSize)));
    auto inflater = Inflater::open();
    if (!inflater) return std::unexpected(fault(inflater.error()));
    s->inflater.emplace(std::move(*inflater));
  }
  return s;
}

}  // namespace zip_detail

ZipEntryReader::ZipEntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

std::uint64_t ZipEntryReader::size() const { return state_->declared_size; }
std::uint64_t ZipEntryReader::compressed_size() const { return state_->compressed_size; }
std::uint64_t ZipEntryReader::compressed_bytes_read() const {
  return state_->next_input_offset - state_->first_input_offset;
}

std::expected<Chunk, IoError> ZipEntryReader::next() {
  State& s = *state_;
  if (s.failure) return std::unexpected(*s.failure);
  if (s.finished) return Chunk{Chunk::Kind::End, {}};
  if (s.output_pos == s.output_end) {
    if (auto produced = produce(s); !produced) {
      s.failure = produced.error();
      return std::unexpected(produced.error());
    }
    if (s.output_end == 0) {
      s.finished = true;
      return Chunk{Chunk::Kind::End, {}};
    }
  }
  const auto run =
      std::span<const std::byte>(s.output).subspan(s.output_pos, s.output_end - s.output_pos);
  s.output_pos = s.output_end;
  return Chunk{Chunk::Kind::Data, run};
}

std::expected<void, IoError> ZipEntryReader::read_exact(std::span<std::byte> out) {
  State& s = *state_;
  while (!out.empty()) {
    if (s.output_pos == s.output_end) {
      auto chunk = next();
      if (!chunk) return std::unexpected(chunk.error());
      if (chunk->kind == Chunk::Kind::End) return std::unexpected(IoError::UnexpectedEof{});
      s.output_pos -= chunk->bytes.size();  // hand the chunk back and copy from the buffer
    }
    const std::size_t n = std::min(out.size(), s.output_end - s.output_pos);
    std::copy_n(s.output.begin() + static_cast<std::ptrdiff_t>(s.output_pos), n, out.begin());
    s.output_pos += n;
    out = out.subspan(n);
  }
  return {};
}

}  // namespace workbook_reader
