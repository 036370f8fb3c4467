#include "link_resolution.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <variant>

#include "workbook_reader/sheets.h"
#include "workbook_reader/text.h"

namespace quorvine {
namespace {

bool is_separator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

bool starts_with_drive(std::string_view text) {
  return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// Two separators of either kind: the start of a UNC path, "//server" or "\\server".
bool starts_with_unc(std::string_view text) {
  return text.size() >= 2 && is_separator(text[0], PathStyle::Windows) &&
         is_separator(text[1], PathStyle::Windows);
}

// What a "file://" URI names once the scheme is gone. The host, if any, is dropped with
// everything up to the first "/". On POSIX, "file:///data/x.xlsx" names /data/x.xlsx: only the
// drive-letter ("file:///C:/...") and UNC ("file:////server/...", or "file:///\\server\..."
// as Excel writes it) forms lose their leading "/", so that they name what the same path
// stored without the scheme names.
std::expected<std::string_view, UnresolvableLink> strip_file_uri(std::string_view rest,
                                                                 std::string_view text,
                                                                 PathStyle style) {
  const bool posix_absolute = style == PathStyle::Posix && rest.starts_with('/') &&
                              !starts_with_drive(rest.substr(1)) && !rest.starts_with("//") &&
                              !starts_with_unc(rest.substr(1));
  if (posix_absolute) return rest;
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::unexpected(UnresolvableLink{std::string(text)});
  return rest.substr(slash + 1);
}

bool is_absolute(std::string_view path, PathStyle style) {
  if (style == PathStyle::Posix) return path.starts_with('/');
  const bool unc = path.size() >= 2 && is_separator(path[0], style) && is_separator(path[1], style);
  return unc || (starts_with_drive(path) && path.size() >= 3 && is_separator(path[2], style));
}

// The end of `count` components of `path` that start at `from`, separators between them.
std::size_t skip_components(std::string_view path, std::size_t from, int count) {
  std::size_t end = from;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && end < path.size()) ++end;
    while (end < path.size() && !is_separator(path[end], PathStyle::Windows)) ++end;
  }
  return end;
}

// The drive or share a Windows path starts with: "C:", "\\server\share", "\\?\C:",
// "\\?\UNC\server\share".
std::string_view windows_root_name(std::string_view path) {
  if (starts_with_drive(path)) return path.substr(0, 2);
  if (path.size() < 2 || !is_separator(path[0], PathStyle::Windows) ||
      !is_separator(path[1], PathStyle::Windows))
    return {};
  const std::string_view after = path.substr(2);
  if (!after.starts_with("?\\")) return path.substr(0, skip_components(path, 2, 2));
  const std::string_view verbatim = after.substr(2);
  if (starts_with_drive(verbatim)) return path.substr(0, 6);
  if (verbatim.starts_with("UNC\\")) return path.substr(0, skip_components(path, 8, 2));
  return path.substr(0, skip_components(path, 4, 1));
}

// The folder holding `path`, or nothing when it has none. The separator after a root stays
// ("/", "C:\").
std::optional<std::string_view> parent_folder(std::string_view path, PathStyle style) {
  std::size_t last = path.size();
  while (last > 0 && !is_separator(path[last - 1], style)) --last;
  if (last == 0) return std::nullopt;
  std::size_t end = last - 1;
  while (end > 0 && is_separator(path[end - 1], style)) --end;
  const std::size_t root = style == PathStyle::Windows ? windows_root_name(path).size() : 0;
  if (end <= root) end = std::min(root + 1, path.size());
  return path.substr(0, end);
}

std::string join(std::string_view folder, std::string_view relative, PathStyle style) {
  if (style == PathStyle::Windows) {
    if (starts_with_drive(relative)) return std::string(relative);
    if (!relative.empty() && is_separator(relative[0], style))
      return std::string(windows_root_name(folder)) + std::string(relative);
  }
  std::string joined(folder);
  if (!joined.empty() && !is_separator(joined.back(), style))
    joined += style == PathStyle::Windows ? '\\' : '/';
  return joined + std::string(relative);
}

}  // namespace

LinkPath resolve_link(std::string_view text, std::string_view workbook_path, PathStyle style,
                      bool percent_encoded) {
  const std::string decoded =
      percent_encoded ? workbook_reader::percent_decode_utf8(text) : std::string(text);
  // No file name holds U+0000: a text that does (an escape "%00") names no file, and cutting
  // it there would open another.
  if (decoded.find('\0') != std::string::npos)
    return std::unexpected(UnresolvableLink{std::string(text)});
  std::string_view target = decoded;
  constexpr std::string_view scheme = "file://";
  if (target.size() > 6 && target.starts_with(scheme)) {
    auto stripped = strip_file_uri(target.substr(scheme.size()), text, style);
    if (!stripped) return std::unexpected(stripped.error());
    target = *stripped;
  }
  std::string path(target);
  // Links written on Windows use "\" between folders; on POSIX they name the same folders.
  if (style == PathStyle::Posix) std::replace(path.begin(), path.end(), '\\', '/');
  if (is_absolute(path, style)) return path;
  const auto folder = parent_folder(workbook_path, style);
  if (!folder) return path;
  return join(*folder, path, style);
}

std::expected<std::vector<Link>, Failure> get_excel_refs(
    const std::string& path, std::optional<std::vector<std::byte>> contents) {
  auto workbook = contents ? workbook_reader::open_workbook_auto(path, std::move(*contents))
                           : workbook_reader::open_workbook_auto(path);
  if (!workbook)
    return std::unexpected(
        Failure{"Failed to open the workbook at '" + workbook_reader::utf8_lossy(path) + "'",
                {workbook.error().display()}});
  const bool percent_encoded = std::holds_alternative<workbook_reader::Xlsx>(workbook->reader());
  std::vector<Link> links;
  // The text kept is the one people see in their spreadsheet program: a URI reference's
  // escapes decoded ("Sales 2019.xlsx", not "Sales%202019.xlsx").
  for (const std::string& text : workbook->references())
    links.push_back({percent_encoded ? workbook_reader::percent_decode_utf8(text) : text,
                     resolve_link(text, path, kNativePathStyle, percent_encoded)});
  return links;
}

}  // namespace quorvine
