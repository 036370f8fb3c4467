// Raw deflate data inflated piece by piece, with the CRC-32 of the bytes it gives. One interface,
// two engines, chosen when the library is built: ISA-L's inflate (which computes the CRC-32 as it
// writes its output) where the build finds ISA-L, zlib's streaming inflate otherwise. The ZIP
// entry stream asks no more of either than this, so both give the same bytes, the same checks
// and the same errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "workbook_reader/io.h"

namespace workbook_reader::zip_detail {

class Inflater {
 public:
  // What one call gave: the bytes written, and whether the deflate data's last block ended.
  struct Step {
    std::size_t produced = 0;
    bool ended = false;
  };

  // A new stream. Fails with InvalidDeflate only when the engine cannot be set up.
  static std::expected<Inflater, EntryFault> open();

  Inflater(Inflater&&) noexcept;
  Inflater& operator=(Inflater&&) noexcept;
  ~Inflater();

  // Whether the compressed bytes given last are used up.
  bool needs_input() const;
  // The next compressed bytes, read in place: they must stay valid until they are used up.
  void give_input(std::span<const std::byte> input);
  // Inflates into `out` until it is full, the input is used up or the data ends. `rest_in_sight`
  // says that every compressed byte has been given and `out` can hold all that is left to
  // produce, which lets zlib inflate without its history window. InvalidDeflate when the data
  // breaks the format. A call that produces nothing while input is left, with room in `out`,
  // does not happen: it would be a fault of the engine, reported as InvalidDeflate.
  std::expected<Step, EntryFault> inflate(std::span<std::byte> out, bool rest_in_sight);
  // The CRC-32 of every byte produced so far (zlib's conventions: 0 for none).
  std::uint32_t crc() const;

  struct Engine;  // one per back end, in inflater_isal.cpp or inflater_zlib.cpp

 private:
  explicit Inflater(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

}  // namespace workbook_reader::zip_detail
