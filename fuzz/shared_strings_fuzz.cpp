// Reads the input as a shared-string part (in chunks of a size taken from its first byte) the
// way an open does, where items are read straight from the reader's window as far as their
// markup allows, and again through events alone; both must give the same strings or the same
// error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "workbook_reader/xlsx.h"

namespace {

using namespace workbook_reader;

// Every item through read_string_into, from events.
std::expected<void, XlsxError> read_by_events(XmlReader& reader, SharedStrings& strings) {
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(XlsxError(std::move(event.error())));
    if (event->kind == XmlEventKind::Eof) return std::unexpected(XlsxError::XmlEof{"sst"});
    if (event->kind == XmlEventKind::End && local_name(event->name) == "sst") return {};
    if (event->kind != XmlEventKind::Start || local_name(event->name) != "si") continue;
    auto has_text = read_string_into(reader, event->name, strings.buffer());
    if (!has_text) return std::unexpected(std::move(has_text.error()));
    if (*has_text)
      strings.commit();
    else
      strings.discard();
  }
}

template <class Read>
std::string outcome(std::span<const std::uint8_t> xml, std::size_t chunk, Read read) {
  SpanStream input(std::as_bytes(xml), chunk);
  XmlReader reader(input);
  SharedStrings strings;
  if (auto done = read(reader, strings); !done) return "error: " + done.error().display();
  std::string all;
  for (std::size_t i = 0; i < strings.size(); ++i) all.append(strings[i]).push_back('\0');
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> xml(data, size);
  const std::size_t chunk = size ? 1 + data[0] % 64 : 1;
  const auto read_as_open = [](XmlReader& reader, SharedStrings& strings) {
    return read_shared_strings(reader, strings);
  };
  if (outcome(xml, chunk, read_as_open) != outcome(xml, chunk, read_by_events)) std::abort();
  return 0;
}
