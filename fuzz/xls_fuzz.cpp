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
  if (!xls) {
    (void)xls.error().display();
    return 0;
  }
  // The open read the sheets and the VBA project (their dense ranges are not built here: a
  // sheet's full extent takes hundreds of megabytes, which only slows the search down).
  if (const auto& vba = xls->vba_project(); vba && !*vba) (void)vba->error().display();
  return 0;
}
