#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "workbook_reader/xls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  auto source =
      std::make_unique<workbook_reader::MemorySource>(std::vector<std::byte>(bytes, bytes + size));
  auto xls = workbook_reader::Xls::open(std::move(source));
  if (!xls) (void)xls.error().display();
  return 0;
}
