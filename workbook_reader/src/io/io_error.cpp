/*
 * Turns I/O errors into text and gives byte sources their common reading steps. Everything rests
 * on read_at, which may deliver fewer bytes than asked and returns 0 at the end. read_exact_at
 * treats an early end as an error, whereas read_small accepts it and keeps what it got.
 * hold_in_memory builds on read_small to replace a small source with a MemorySource.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "workbook_reader/io.h"
#include "workbook_reader/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace workbook_reader {
namespace {

// The operating system's own text for an error code, without trailing line breaks or dots
// added by the system's formatter beyond what it writes itself.
std::string os_message(int code) {
#ifdef _WIN32
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through this argument, hence the cast of a pointer to a pointer; LocalFree releases it once it
  // is copied.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "Unknown error " + std::to_string(code);
  std::u16string wide(reinterpret_cast<const char16_t*>(buffer), length);
  LocalFree(buffer);
  // System messages end in a line break, which would split the text from the " (os error N)" that
  // display() appends.
  while (!wide.empty() && (wide.back() == u'\r' || wide.back() == u'\n' || wide.back() == u' '))
    wide.pop_back();
  return utf16_to_utf8(wide);
#else
  char buffer[256] = {};
  // The GNU strerror_r returns the text (possibly not in `buffer`); the XSI one fills `buffer`.
  auto result = strerror_r(code, buffer, sizeof buffer);
  // The type of the result tells the two variants apart at compile time, so no platform macro is
  // needed.
  if constexpr (std::is_same_v<decltype(result), char*>)
    return result;
  else
    return buffer;
#endif
}

}  // namespace

// Call this straight after the failed call: another system call in between may overwrite the code.
IoError IoError::last_os_error() {
#ifdef _WIN32
  return from_os(static_cast<int>(GetLastError()));
#else
  return from_os(errno);
#endif
}

std::string IoError::display() const {
  struct Visitor {
    std::string operator()(const Os& e) const {
      return os_message(e.code) + " (os error " + std::to_string(e.code) + ")";
    }
    std::string operator()(const UnexpectedEof&) const { return "failed to fill whole buffer"; }
    std::string operator()(const NotRegularFile&) const { return "Not a regular file"; }
    std::string operator()(const EntryData& e) const {
      switch (e.fault) {
        case EntryFault::Shorter: return "entry data shorter than its declared size";
        case EntryFault::Longer: return "entry data longer than its declared size";
        case EntryFault::InvalidDeflate: return "invalid deflate data";
        case EntryFault::DeflateCut: return "deflate data cut short";
        case EntryFault::CrcMismatch: return "CRC-32 mismatch";
        case EntryFault::BeyondBudget: return "inflates to more than its package can hold";
      }
      // Reached only by a value outside the enumerators above.
      return {};
    }
    std::string operator()(const NoAccount&) const {
      return "Account owner not found for specified SID";
    }
    std::string operator()(const AccountLookup& e) const {
      return "Error in LookupAccountSid = " + std::to_string(e.code) + ".";
    }
    std::string operator()(const SecurityInfo& e) const {
      return "GetSecurityInfo error = " + std::to_string(e.code);
    }
  };
  return std::visit(Visitor{}, value_);
}

// Fills all of `out` or fails. If 100 bytes are asked for and read_at gives 60, the next pass asks
// for 40 at offset + 60. An empty `out` succeeds without a read; after a failure `out` may be
// partly filled.
std::expected<void, IoError> ByteSource::read_exact_at(std::uint64_t offset,
                                                       std::span<std::byte> out) {
  while (!out.empty()) {
    auto n = read_at(offset, out);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(IoError::UnexpectedEof{});
    offset += *n;
    out = out.subspan(*n);
  }
  return {};
}

std::unique_ptr<MemorySource> MemorySource::from_text(std::string_view text) {
  std::vector<std::byte> bytes(text.size());
  std::transform(text.begin(), text.end(), bytes.begin(),
                 [](char c) { return static_cast<std::byte>(c); });
  return std::make_unique<MemorySource>(std::move(bytes));
}

std::expected<std::size_t, IoError> MemorySource::read_at(std::uint64_t offset,
                                                          std::span<std::byte> out) {
  // This test also keeps the subtraction below from wrapping around. With 10 bytes held, 8 asked
  // at offset 7 yield 3.
  if (offset >= bytes_.size()) return 0;
  const auto n = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
  return static_cast<std::size_t>(n);
}

// Returns nothing, without reading, when the source is over the limit; an empty source gives an
// empty vector instead, so the two cases stay distinct.
std::expected<std::optional<std::vector<std::byte>>, IoError> read_small(ByteSource& source) {
  const std::uint64_t size = source.size();
  if (size > kWholeReadLimit) return std::nullopt;
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  // Every pass reads at least one byte or stops, so there are at most `size` passes.
  while (filled < bytes.size()) {
    auto n = source.read_at(filled, std::span(bytes).subspan(filled));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;  // the file was cut short since its size was taken
    // The cap keeps `filled` within the buffer whatever count the source reports.
    filled += std::min<std::size_t>(*n, bytes.size() - filled);
  }
  bytes.resize(filled);
  return bytes;
}

std::expected<std::unique_ptr<ByteSource>, IoError> hold_in_memory(
    std::unique_ptr<ByteSource> source) {
  auto bytes = read_small(*source);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Over the limit: the source goes back untouched, to be read piece by piece.
  if (!*bytes) return source;
  // The original source is destroyed on return, which closes a file it owns. The new source's size
  // is the number of bytes actually read.
  return std::make_unique<MemorySource>(std::move(**bytes));
}

}  // namespace workbook_reader
