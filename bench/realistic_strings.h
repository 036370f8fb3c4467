// Shared-string items that compress like those of real workbooks: varied words, people's names,
// amounts, dates, codes, addresses, some rich text and some non-ASCII text, drawn from a fixed
// pseudo-random sequence (the same seed gives the same items). Used by bench_generate for the
// realistic big workbook and by xml_bench for its realistic part.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvine_bench {

class RealisticStrings {
 public:
  explicit RealisticStrings(std::uint64_t seed = 0x5EED2024u) : state_(seed | 1) {}

  // The next item: its text as one run, or two or three runs of rich text.
  struct Item {
    std::vector<std::string> runs;
    bool rich = false;
  };
  Item next_item() {
    Item item;
    const std::uint64_t kind = next() % 100;
    if (kind < 8) {
      item.rich = true;
      for (std::size_t i = 0, runs = 2 + next() % 2; i < runs; ++i)
        item.runs.push_back((i ? " " : "") + phrase(1 + next() % 4));
      return item;
    }
    if (kind < 40)
      item.runs.push_back(phrase(2 + next() % 6));
    else if (kind < 52)
      item.runs.push_back(person());
    else if (kind < 62)
      item.runs.push_back(amount());
    else if (kind < 70)
      item.runs.push_back(date());
    else if (kind < 80)
      item.runs.push_back(code());
    else if (kind < 86)
      item.runs.push_back(address());
    else if (kind < 92)
      item.runs.push_back(non_ascii_phrase());
    else
      item.runs.push_back(phrase(6 + next() % 14));  // a sentence: a comment or a description
    return item;
  }

  // Appends the next item (<si>...</si>) to `xml`; returns the UTF-8 size of its text.
  std::size_t append_item(std::string& xml) {
    const Item item = next_item();
    if (item.rich) return append_rich(item, xml);
    xml += "<si><t>";
    escape_into(item.runs.front(), xml);
    xml += "</t></si>";
    return item.runs.front().size();
  }

 private:
  std::uint64_t next() {  // xorshift64*
    state_ ^= state_ >> 12, state_ ^= state_ << 25, state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  // Small indexes far more often than large ones, as words in text are.
  std::size_t skewed(std::size_t n) {
    const std::uint64_t a = next() % n, b = next() % n;
    return static_cast<std::size_t>(a < b ? a : b);
  }
  std::string digits(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += static_cast<char>('0' + next() % 10);
    return out;
  }

  // A word made of two to four syllables: some thousands of distinct words, the short ones
  // frequent.
  std::string word() {
    static constexpr std::array<std::string_view, 48> syllables{
        "an",  "ber", "cal", "de",  "en",   "for",  "ga",  "hol", "in",  "ja",  "ker", "lo",
        "man", "ne",  "or",  "pro", "qua",  "re",   "sta", "ter", "un",  "ver", "wal", "ex",
        "con", "tri", "dis", "sup", "ment", "tion", "al",  "ing", "ous", "ble", "ate", "ly",
        "ser", "vi",  "mar", "co",  "pa",   "li",   "ti",  "ra",  "mo",  "sen", "ca",  "est"};
    std::string out;
    const std::size_t count = 1 + skewed(4);
    std::uint64_t pick = skewed(1 << 14);  // the word's identity decides its syllables
    for (std::size_t i = 0; i < count; ++i, pick /= syllables.size())
      out += syllables[pick % syllables.size()];
    return out;
  }
  std::string phrase(std::size_t words) {
    std::string out = word();
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
    for (std::size_t i = 1; i < words; ++i) out += (next() % 9 == 0 ? ", " : " ") + word();
    return out;
  }
  std::string person() {
    static constexpr std::array<std::string_view, 24> first{
        "Anna",  "Ben",   "Carla", "David", "Elena", "Farid", "Grace", "Hugo",
        "Ines",  "James", "Kenji", "Laura", "Mateo", "Nina",  "Omar",  "Paula",
        "Quinn", "Rosa",  "Sven",  "Tara",  "Umar",  "Vera",  "Wei",   "Yusuf"};
    static constexpr std::array<std::string_view, 24> last{
        "Smith", "Garcia", "Nguyen", "Kowalski", "Okafor", "Schmidt", "Rossi",  "Tanaka",
        "Brown", "Silva",  "Dubois", "Jensen",   "Moreau", "Novak",   "Haddad", "Ivanova",
        "Lee",   "Khan",   "Murphy", "Berg",     "Costa",  "Weber",   "Sato",   "Patel"};
    return std::string(last[next() % last.size()]) + ", " +
           std::string(first[next() % first.size()]) +
           (next() % 3 == 0 ? " " + std::string(1, static_cast<char>('A' + next() % 26)) + "."
                            : "");
  }
  std::string amount() {
    std::string out = std::to_string(next() % 100000) + "." + digits(2);
    switch (next() % 3) {
      case 0: return "$" + out;
      case 1: return out + " EUR";
      default: return out;
    }
  }
  std::string date() {
    const std::string year = std::to_string(1995 + next() % 30);
    const std::string month = std::to_string(101 + next() % 12).substr(1);
    const std::string day = std::to_string(101 + next() % 28).substr(1);
    return next() % 2 ? year + "-" + month + "-" + day : day + "/" + month + "/" + year;
  }
  std::string code() {
    static constexpr std::array<std::string_view, 8> prefixes{"INV", "PO",  "SKU", "REF",
                                                              "CC",  "PRJ", "ACC", "TKT"};
    std::string out(prefixes[next() % prefixes.size()]);
    out += "-" + digits(2 + next() % 6);
    if (next() % 2) out += "-" + std::string(1, static_cast<char>('A' + next() % 26)) + digits(2);
    return out;
  }
  std::string address() {
    if (next() % 2) return word() + "." + word() + "@" + word() + ".example.com";
    return std::to_string(1 + next() % 400) + " " + phrase(1 + next() % 2) + " Street, " +
           digits(5) + " " + phrase(1);
  }
  std::string non_ascii_phrase() {
    static constexpr std::array<std::string_view, 16> words{
        "Müller", "café", "Größe",  "société", "Ærø",    "São Paulo", "Łódź",  "naïve",
        "東京",   "大阪", "Москва", "Αθήνα",   "Zürich", "español",   "ñandú", "€"};
    std::string out = phrase(1 + next() % 3);
    for (std::size_t i = 0, n = 1 + next() % 3; i < n; ++i)
      out += " " + std::string(words[next() % words.size()]);
    return out;
  }

  // Runs with run properties, as a spreadsheet program writes partly bold text.
  static std::size_t append_rich(const Item& item, std::string& xml) {
    std::size_t size = 0;
    xml += "<si>";
    for (std::size_t i = 0; i < item.runs.size(); ++i) {
      xml += i % 2 ? "<r><rPr><sz val=\"11\"/><rFont val=\"Calibri\"/><family val=\"2\"/></rPr>"
                   : "<r><rPr><b/><sz val=\"11\"/><color rgb=\"FF1F497D\"/>"
                     "<rFont val=\"Calibri\"/><family val=\"2\"/></rPr>";
      xml += "<t xml:space=\"preserve\">";
      escape_into(item.runs[i], xml);
      xml += "</t></r>";
      size += item.runs[i].size();
    }
    xml += "</si>";
    return size;
  }

  static void escape_into(std::string_view text, std::string& xml) {
    for (const char c : text) {
      switch (c) {
        case '&': xml += "&amp;"; break;
        case '<': xml += "&lt;"; break;
        case '>': xml += "&gt;"; break;
        default: xml += c;
      }
    }
  }

  std::uint64_t state_;
};

}  // namespace quorvine_bench
