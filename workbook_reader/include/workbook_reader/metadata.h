// Workbook-level facts every reader gathers while it opens a workbook, and the interface every
// format reader offers.
#pragma once

#include <concepts>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "workbook_reader/io.h"

namespace workbook_reader {

struct Metadata {
  std::vector<std::string> sheets;                         // sheet names, workbook order
  std::vector<std::pair<std::string, std::string>> names;  // defined names: (name, formula)
};

// A format reader: opened from a byte source in one pass, after which its metadata and the
// texts of its links to other workbooks (as the format stores them) are plain views.
template <class R>
concept Reader = requires(std::unique_ptr<ByteSource> source, const R& reader) {
  typename R::error_type;
  { R::open(std::move(source)) } -> std::same_as<std::expected<R, typename R::error_type>>;
  { reader.metadata() } -> std::same_as<const Metadata&>;
  { reader.references() } -> std::same_as<std::span<const std::string>>;
};

}  // namespace workbook_reader
