// The inflater over zlib's streaming raw inflate; the CRC-32 is computed beside it, over each
// call's output while it is still in the cache.
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "zip/crc32.h"
#include "zip/inflater.h"

namespace workbook_reader::zip_detail {

struct Inflater::Engine {
  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine() { inflateEnd(&stream); }

  z_stream stream{};  // lives at a fixed address: zlib's state points back to it
  std::uint32_t crc = 0;
};

namespace {

// zlib counts in `uInt`; every span handed to it is far below that.
uInt as_uint(std::size_t n) { return static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX)); }

}  // namespace

std::expected<Inflater, EntryFault> Inflater::open() {
  auto engine = std::make_unique<Engine>();
  // A negative window size selects raw deflate data, without zlib's header and trailer.
  if (inflateInit2(&engine->stream, -MAX_WBITS) != Z_OK)
    return std::unexpected(EntryFault::InvalidDeflate);
  return Inflater(std::move(engine));
}

bool Inflater::needs_input() const { return engine_->stream.avail_in == 0; }

void Inflater::give_input(std::span<const std::byte> input) {
  engine_->stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(input.data()));
  engine_->stream.avail_in = as_uint(input.size());
}

// With `rest_in_sight` zlib is asked to finish, and then inflates straight into the output
// without filling its 32 KiB history window, which for a part of a few kilobytes is most of the
// cost (allocating the window and copying every byte into it). Z_BUF_ERROR only says that no
// progress was possible (the input ran out, or finishing found the output full): the caller
// tells a cut stream from a full buffer by what was produced.
std::expected<Inflater::Step, EntryFault> Inflater::inflate(std::span<std::byte> out,
                                                            bool rest_in_sight) {
  z_stream& stream = engine_->stream;
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = as_uint(out.size());
  const uInt input_before = stream.avail_in;
  const int status = ::inflate(&stream, rest_in_sight ? Z_FINISH : Z_NO_FLUSH);
  const std::size_t produced = out.size() - stream.avail_out;
  engine_->crc = crc32_update(engine_->crc, out.first(produced));
  if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
    return std::unexpected(EntryFault::InvalidDeflate);
  if (produced == 0 && input_before > 0 && stream.avail_in == input_before && !out.empty() &&
      status != Z_STREAM_END)
    return std::unexpected(EntryFault::InvalidDeflate);
  return Step{produced, status == Z_STREAM_END};
}

std::uint32_t Inflater::crc() const { return engine_->crc; }

Inflater::Inflater(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
Inflater::Inflater(Inflater&&) noexcept = default;
Inflater& Inflater::operator=(Inflater&&) noexcept = default;
Inflater::~Inflater() = default;

}  // namespace workbook_reader::zip_detail
