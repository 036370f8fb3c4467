// The inflater over ISA-L's streaming inflate (raw deflate), which computes the CRC-32 of its
// output as it writes it, so no second pass over the bytes is needed.
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <climits>

#include "zip/inflater.h"

namespace workbook_reader::zip_detail {

struct Inflater::Engine {
  inflate_state state;  // about 85 KiB; isal_inflate_init sets every field a stream reads
};

namespace {

std::uint32_t as_u32(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
}

}  // namespace

std::expected<Inflater, EntryFault> Inflater::open() {
  // Default-initialised, not zeroed: clearing the whole state for every entry of a small
  // workbook costs more than inflating it.
  std::unique_ptr<Engine> engine(new Engine);
  isal_inflate_init(&engine->state);
  engine->state.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate data, with the CRC-32 of the output
  return Inflater(std::move(engine));
}

bool Inflater::needs_input() const { return engine_->state.avail_in == 0; }

void Inflater::give_input(std::span<const std::byte> input) {
  engine_->state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<std::byte*>(input.data()));
  engine_->state.avail_in = as_u32(input.size());
}

// ISA-L needs no hint to finish: it writes straight into any output large enough, and keeps
// its own history between calls.
std::expected<Inflater::Step, EntryFault> Inflater::inflate(std::span<std::byte> out, bool) {
  inflate_state& state = engine_->state;
  state.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  state.avail_out = as_u32(out.size());
  const std::uint32_t input_before = state.avail_in;
  if (isal_inflate(&state) != ISAL_DECOMP_OK) return std::unexpected(EntryFault::InvalidDeflate);
  const std::size_t produced = out.size() - state.avail_out;
  const bool ended = state.block_state == ISAL_BLOCK_FINISH;
  if (produced == 0 && input_before > 0 && state.avail_in == input_before && !out.empty() && !ended)
    return std::unexpected(EntryFault::InvalidDeflate);
  return Step{produced, ended};
}

std::uint32_t Inflater::crc() const { return engine_->state.crc; }

Inflater::Inflater(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
Inflater::Inflater(Inflater&&) noexcept = default;
Inflater& Inflater::operator=(Inflater&&) noexcept = default;
Inflater::~Inflater() = default;

}  // namespace workbook_reader::zip_detail
