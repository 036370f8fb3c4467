// Which files a workbook links to: its link texts, as its format stores them, turned into paths.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "workbook_reader/virtual_path.h"

namespace quorvine {

// The path rules link texts are resolved by: each platform uses its own, and tests use both.
using workbook_reader::kNativePathStyle;
using workbook_reader::PathStyle;

// A link text that names no file at all ("file://" with nothing after it but a host, or a text
// that holds U+0000 once its escapes are decoded).
struct UnresolvableLink {
  std::string text;
};

// One link of a workbook: the path to scan, or the reason it names none.
using LinkPath = std::expected<std::string, UnresolvableLink>;

// A link: its text as the workbook stores it (the format's encodings decoded, a URI
// reference's escapes too) and where it leads.
struct Link {
  std::string text;
  LinkPath path;
};

// Turns one link text of the workbook at `workbook_path` into a path: a "file://" URI loses its
// scheme and host, an absolute path stays, anything else is joined to the workbook's folder.
// `percent_encoded` marks texts that are URI references (Office Open XML relationship targets),
// whose %XX escapes are decoded first.
LinkPath resolve_link(std::string_view text, std::string_view workbook_path, PathStyle style,
                      bool percent_encoded);

// The links of the workbook at `path`, in the order the workbook lists them; `contents`, when
// given, are the file's bytes already read, so it is not opened again. Fails with "Failed to
// open the workbook at '<path>'" when no reader can open it, the reader's error as the cause.
std::expected<std::vector<Link>, Failure> get_excel_refs(
    const std::string& path, std::optional<std::vector<std::byte>> contents = std::nullopt);

}  // namespace quorvine
