/*
 * Drops the prefix only when every component after the drive would still name the same file
 * without it. One unsuitable component keeps the whole path as it came.
 */
#include "platform/long_path.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "workbook_reader/text.h"

namespace quorvine::platform {
namespace {

bool is_device_name(std::string_view component) {
  // Windows takes the name up to the first dot as the device: "CON.txt" names the console.
  std::string stem(component.substr(0, component.find('.')));
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  static constexpr std::array<std::string_view, 4> plain = {"AUX", "NUL", "PRN", "CON"};
  if (std::find(plain.begin(), plain.end(), stem) != plain.end()) return true;
  // Exactly one digit from 1 to 9 may follow: "com1.txt" matches, "COM0" and "COM10" do not.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

bool is_plain_component(std::string_view component) {
  if (component.empty()) return true;  // the empty name after a trailing separator
  if (workbook_reader::utf8_to_utf16(component).size() > 255) return false;
  // The cast matters where char is signed: bytes of non-ASCII letters would be negative and count
  // as control characters.
  for (const char c : component)
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos)
      return false;
  if (component.back() == '.' || component.back() == ' ') return false;
  return !is_device_name(component);
}

std::string strip_long_path_prefix(std::string_view path) {
  constexpr std::string_view prefix = R"(\\?\)";
  if (!path.starts_with(prefix)) return std::string(path);
  const std::string_view rest = path.substr(prefix.size());
  // A network share such as \\?\UNC\server fails here, since its second character is no colon.
  const bool drive_path = rest.size() >= 3 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
                          rest[1] == ':' && rest[2] == '\\';
  if (!drive_path) return std::string(path);
  // Skips "C:\"; for a bare drive root the tail is empty and the loop does not run.
  std::string_view tail = rest.substr(3);
  while (!tail.empty()) {
    const auto end = tail.find('\\');
    if (!is_plain_component(tail.substr(0, end))) return std::string(path);
    tail = end == std::string_view::npos ? std::string_view() : tail.substr(end + 1);
  }
  return std::string(rest);
}

}  // namespace quorvine::platform
