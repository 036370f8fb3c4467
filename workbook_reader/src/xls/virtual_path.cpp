#include "workbook_reader/virtual_path.h"

#include "workbook_reader/text.h"

namespace workbook_reader {
namespace {

constexpr char16_t kEncoded = 0x01;     // at the start: an encoded path; inside: a volume
constexpr char16_t kVolumeRoot = 0x02;  // the root of the workbook's own volume
constexpr char16_t kSeparator = 0x03;
constexpr char16_t kParent = 0x04;
constexpr char16_t kLongVolume = 0x05;  // a count, then that many characters written out
constexpr char16_t kStartup = 0x06;
constexpr char16_t kAltStartup = 0x07;
constexpr char16_t kLibrary = 0x08;

bool is_drive_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

class PathWriter {
 public:
  explicit PathWriter(PathStyle style) : separator_(style == PathStyle::Windows ? u'\\' : u'/') {}

  bool empty() const { return out_.empty(); }
  void text(char16_t c) { out_ += c; }
  // Between two names only: a separator after a root or another separator would double it.
  void separator() {
    if (!out_.empty() && out_.back() != separator_) out_ += separator_;
  }
  void root() {
    separator();
    if (out_.empty()) out_ += separator_;
  }
  void drive(char16_t letter) {
    separator();
    out_ += letter;
    out_ += u':';
    out_ += separator_;
  }
  void unc() {
    separator();
    out_ += separator_;
    out_ += separator_;
  }
  void parent() {
    separator();
    out_ += u"..";
    out_ += separator_;
  }
  // The spreadsheet program's own folders have no place on this machine: a name that no file
  // system holds, so that the link is reported as broken rather than resolved by chance.
  void special(std::u16string_view folder) {
    separator();
    out_ += folder;
    out_ += separator_;
  }
  std::string finish() const { return utf16_to_utf8(out_); }

 private:
  char16_t separator_;
  std::u16string out_;
};

// A path without the mark still uses U+0003 between its parts: a DDE source ("app" U+0003
// "topic") or a relative path that other software writes so.
std::string decode_plain_path(std::u16string_view path, PathStyle style) {
  PathWriter out(style);
  for (const char16_t c : path) c == kSeparator ? out.separator() : out.text(c);
  return out.finish();
}

}  // namespace

std::string decode_virtual_path(std::string_view text, PathStyle style) {
  std::u16string path;
  for (char16_t c : utf8_to_utf16(text))
    if (c != 0) path += c;
  if (path.empty() || path[0] != kEncoded) return decode_plain_path(path, style);

  PathWriter out(style);
  for (std::size_t i = 1; i < path.size(); ++i) {
    const char16_t c = path[i];
    const bool has_next = i + 1 < path.size();
    // WPS writes a network path as two separators before the server's name, which read
    // literally is "\\server\share\...".
    if (c == kSeparator && out.empty() && has_next && path[i + 1] == kSeparator) {
      ++i, out.unc();
      continue;
    }
    switch (c) {
      case kEncoded:
        // A drive letter or "@" for a UNC path follows; anything else is no volume.
        if (has_next && is_drive_letter(path[i + 1]))
          out.drive(path[++i]);
        else if (has_next && path[i + 1] == u'@')
          ++i, out.unc();
        break;
      case kVolumeRoot: out.root(); break;
      case kSeparator: out.separator(); break;
      case kParent: out.parent(); break;
      case kLongVolume: {
        const std::size_t count = has_next ? path[++i] : 0;
        for (std::size_t n = 0; n < count && i + 1 < path.size(); ++n) out.text(path[++i]);
        break;
      }
      case kStartup: out.special(u"<startup>"); break;
      case kAltStartup: out.special(u"<alternate startup>"); break;
      case kLibrary: out.special(u"<library>"); break;
      default: out.text(c); break;
    }
  }
  return out.finish();
}

}  // namespace workbook_reader
