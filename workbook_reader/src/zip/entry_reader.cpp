// Reading one entry's data: stored bytes copied, deflated bytes inflated by zlib's streaming
// raw inflate, both bounded by the size the central directory declares and checked against
// its CRC-32 at the end.
#include <algorithm>
#include <climits>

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

// zlib counts in `uInt`; every span handed to it is far below that.
uInt as_uint(std::size_t n) { return static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX)); }

std::expected<void, IoError> refill_input(State& s) {
  if (s.inflater.avail_in > 0 || s.input_left == 0) return {};
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(s.input.size(), s.input_left));
  auto read = s.source->read_at(s.next_input_offset, std::span(s.input).first(n));
  if (!read) return std::unexpected(read.error());
  if (*read == 0) return std::unexpected(IoError::UnexpectedEof{});
  s.next_input_offset += *read;
  s.input_left -= *read;
  s.inflater.next_in = reinterpret_cast<Bytef*>(s.input.data());
  s.inflater.avail_in = as_uint(*read);
  return {};
}

// One inflate call; Z_OK and Z_STREAM_END pass, anything else is the matching error. With
// `last_output` the output space holds all that is left of the declared size: once the rest of
// the compressed data is in the buffer too, zlib is asked to finish, and then inflates straight
// into the output without filling its 32 KiB history window, which for a part of a few
// kilobytes is most of the cost (allocating the window and copying every byte into it).
std::expected<void, IoError> inflate_step(State& s, bool last_output) {
  if (auto input = refill_input(s); !input) return input;
  const int flush = last_output && s.input_left == 0 ? Z_FINISH : Z_NO_FLUSH;
  switch (inflate(&s.inflater, flush)) {
    case Z_OK: return {};
    case Z_STREAM_END: s.stream_ended = true; return {};
    case Z_BUF_ERROR:
      // Finishing stops with the output full when the stream goes on past the declared size;
      // the check at the end reports that. Otherwise no progress was possible: the compressed
      // bytes ran out mid-stream.
      if (flush == Z_FINISH && s.inflater.avail_out == 0) return {};
      return std::unexpected(fault(EntryFault::DeflateCut));
    default: return std::unexpected(fault(EntryFault::InvalidDeflate));
  }
}

// Inflates into `out` until it is full or the deflate stream ends; returns the bytes written.
std::expected<std::size_t, IoError> inflate_into(State& s, std::span<std::byte> out) {
  const bool last_output = out.size() >= s.output_left;
  s.inflater.next_out = reinterpret_cast<Bytef*>(out.data());
  s.inflater.avail_out = as_uint(out.size());
  while (s.inflater.avail_out > 0 && !s.stream_ended)
    if (auto step = inflate_step(s, last_output); !step) return std::unexpected(step.error());
  return out.size() - s.inflater.avail_out;
}

// Once the declared size has been produced, the deflate stream must end without producing one
// byte more: a stream that would inflate past its declared size (a zip bomb lying about its
// size) fails here, after at most one further byte.
std::expected<void, IoError> expect_stream_end(State& s) {
  std::byte spare{};
  while (!s.stream_ended) {
    s.inflater.next_out = reinterpret_cast<Bytef*>(&spare);
    s.inflater.avail_out = 1;
    if (auto step = inflate_step(s, false); !step) return step;
    if (s.inflater.avail_out == 0) return std::unexpected(fault(EntryFault::Longer));
  }
  return {};
}

std::expected<void, IoError> check_end(State& s) {
  if (s.deflated)
    if (auto end = expect_stream_end(s); !end) return end;
  if (s.crc != s.expected_crc) return std::unexpected(fault(EntryFault::CrcMismatch));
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
  if (s.deflated) {
    auto inflated = inflate_into(s, out);
    if (!inflated) return std::unexpected(inflated.error());
    got = *inflated;
    if (got == 0) return std::unexpected(fault(EntryFault::Shorter));
  } else {
    if (auto read = s.source->read_exact_at(s.next_input_offset, out); !read) return read;
    s.next_input_offset += got;
  }
  s.output_left -= got;
  s.output_end = got;
  s.crc = zip_detail::crc32_update(s.crc, std::span(s.output).first(got));
  return {};
}

}  // namespace

ZipEntryReader::State::~State() {
  if (inflater_ready) inflateEnd(&inflater);
}

namespace zip_detail {

std::expected<std::unique_ptr<State>, IoError> make_entry_state(ByteSource& source,
                                                                const ZipEntryInfo& info,
                                                                std::uint64_t data_offset) {
  auto s = std::make_unique<State>();
  s->source = &source;
  s->deflated = info.method == zip_format::kMethodDeflated;
  s->declared_size = info.uncompressed_size;
  s->next_input_offset = data_offset;
  s->input_left = info.compressed_size;
  s->output_left = info.uncompressed_size;
  s->expected_crc = info.crc32;
  // Buffers have fixed sizes, smaller only for a small entry: a declared size may lie, so it
  // can shrink a buffer but never grow one.
  s->output.resize(static_cast<std::size_t>(
      std::clamp<std::uint64_t>(info.uncompressed_size, 1, kOutputBufferSize)));
  if (s->deflated) {
    s->input.resize(static_cast<std::size_t>(
        std::clamp<std::uint64_t>(info.compressed_size, 1, kInputBufferSize)));
    // A negative window size selects raw deflate data, without zlib's header and trailer.
    if (inflateInit2(&s->inflater, -15) != Z_OK)
      return std::unexpected(fault(EntryFault::InvalidDeflate));
    s->inflater_ready = true;
  }
  return s;
}

}  // namespace zip_detail

ZipEntryReader::ZipEntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

std::uint64_t ZipEntryReader::size() const { return state_->declared_size; }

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
