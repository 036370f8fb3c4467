#include "workbook_reader/xml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "unit/fuzz_corpus.h"

// The fuzz target's entry code, replayed over its corpus below.
#define LLVMFuzzerTestOneInput XmlFuzzOneInput
#include "../fuzz/xml_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput TextItemsFuzzOneInput
#include "../fuzz/text_items_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace workbook_reader {
namespace {

std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// Every event described, then "error: ..." if reading stopped on an error.
std::vector<std::string> events_of(std::string_view xml, std::size_t chunk_size = 65536,
                                   XmlOptions options = {}) {
  SpanStream input(bytes_of(xml), chunk_size);
  XmlReader reader(input, options);
  std::vector<std::string> events;
  for (;;) {
    auto event = reader.next();
    if (!event) {
      events.push_back("error: " + event.error().display());
      return events;
    }
    events.push_back(XmlReader::describe(*event));
    if (event->kind == XmlEventKind::Eof) return events;
  }
}

using Events = std::vector<std::string>;

TEST(Xml, EventsAreTheSameWhateverTheChunkSize) {
  struct Case {
    std::string xml;
    Events events;
  } cases[] = {
      {R"(<a x="1"><b/>text</a>)",
       {R"(<a x="1">)", "<b>", "</b>", "text 'text'", "</a>", "end of document"}},
      // A '>' inside a quoted value does not end the tag; end-tag names are not checked.
      {R"(<a t="x>y" u='>'></b >)", {R"(<a t="x>y" u='>'>)", "</b>", "end of document"}},
      {R"(<x:a y:b = "2" />)", {R"(<x:a y:b = "2" >)", "</x:a>", "end of document"}},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"v\">]><a/>",
       {R"(<?xml version="1.0"?>)", "text '\n'", R"(<!DOCTYPE a [<!ENTITY e "v">]>)", "<a>", "</a>",
        "end of document"}},
      // Comments are not checked: "--" inside is fine; "<!---->" is an empty comment.
      {"<!-- a -- b --><!----><![CDATA[<x>]]]><?pi ?>",
       {"<!-- a -- b -->", "<!---->", "<![CDATA[<x>]]]>", "<?pi ?>", "end of document"}},
      // Names end at the first space only; "/>" makes an empty element.
      {"<a/b><a\t/><a x=\"/\"></a b><a\"b\"><></><c\n y='1'\n/>",
       {"<a/b>", "<a\t>", "</a>", "<a x=\"/\">", "</a>", "<a\"b\">", "<>", "</>", "<c\n y='1'\n>",
        "</c>", "end of document"}},
      {"no markup at all", {"text 'no markup at all'", "end of document"}},
      {"", {"end of document"}},
  };
  for (const auto& c : cases)
    for (std::size_t chunk : {1, 2, 3, 7, 65536})
      EXPECT_EQ(events_of(c.xml, chunk), c.events) << c.xml << " in chunks of " << chunk;
}

// The tag's end is searched sixteen bytes at a time: quoted values that hide a '>' or the
// other quote, at every alignment against those blocks and across their edges.
TEST(Xml, QuotedValuesHideTheirTagEndAtEveryAlignment) {
  const std::string attribute_texts[] = {
      R"( a="x>y" b='>' c="'>'" d='">"')",
      R"( a='x>y' b='>>' c='' d='>')",
      " long=\"" + std::string(40, '>') + "\" next='1'",
  };
  for (const auto& attributes : attribute_texts)
    for (std::size_t pad = 0; pad < 40; ++pad) {
      const std::string tag = "<t" + std::string(pad, ' ') + attributes + ">";
      EXPECT_EQ(events_of(tag + "</t>"), (Events{tag, "</t>", "end of document"})) << tag;
      const std::string unclosed = tag.substr(0, tag.size() - 2);  // the last value's quote cut
      EXPECT_EQ(events_of(unclosed + std::string(40, '>')).back(),
                "error: unexpected end of document inside a tag")
          << unclosed;
    }
}

// Tag names of every length, closed every way, also holding low bytes that end no name.
TEST(Xml, TagNamesEndAtTheirStopAtEveryLength) {
  for (std::size_t length = 1; length < 40; ++length)
    for (const std::string_view inside : {"", "&", "!#%", "\x01\x7f"}) {
      std::string name(length, 'n');
      name.insert((length + 1) / 2, inside);
      const std::string start = "<" + name, end = "</" + name + ">";
      EXPECT_EQ(events_of(start + ">" + end), (Events{start + ">", end, "end of document"}));
      EXPECT_EQ(events_of(start + "/>"), (Events{start + ">", end, "end of document"}));
      EXPECT_EQ(events_of(start + "\tk='v'/><x/>"),
                (Events{start + "\tk='v'>", end, "<x>", "</x>", "end of document"}));
      EXPECT_EQ(events_of(start + "\"q\">"), (Events{start + "\"q\">", "end of document"}));
    }
}

TEST(Xml, TextIsTrimmedOnlyWhenAsked) {
  const std::string xml = "<a> \t\r\n</a><b>\n x y \n</b>";
  EXPECT_EQ(events_of(xml), (Events{"<a>", "text ' \t\r\n'", "</a>", "<b>", "text '\n x y \n'",
                                    "</b>", "end of document"}));
  EXPECT_EQ(events_of(xml, 3, {.trim_text = true}),
            (Events{"<a>", "</a>", "<b>", "text 'x y'", "</b>", "end of document"}));
}

TEST(Xml, InputEndingInsideMarkupIsAnError) {
  struct Case {
    std::string xml;
    std::string error;
  } cases[] = {
      {"<a><b x='1", "unexpected end of document inside a tag"},
      {"<a", "unexpected end of document inside a tag"},
      {"<", "unexpected end of document inside a tag"},
      {"<!", "unexpected end of document inside a tag"},
      {"<!-- x ->", "unexpected end of document inside a comment"},
      {"<![CDATA[x]]", "unexpected end of document inside a CDATA section"},
      {"<?pi ?", "unexpected end of document inside a processing instruction"},
      {"<!DOCTYPE a [ <!ENTITY x 'y'> >",
       "unexpected end of document inside a DOCTYPE declaration"},
      {"<!ELEMENT a>", "invalid markup after '<!'"},
  };
  for (const auto& c : cases)
    for (std::size_t chunk : {1, 65536})
      EXPECT_EQ(events_of(c.xml, chunk).back(), "error: " + c.error) << c.xml;
}

TEST(Xml, TokensLargerThanTheWindowGrowItOnlyAsFarAsNeeded) {
  const std::string value(100000, 'v'), text(1000000, 't');
  const std::string xml = "<a k=\"" + value + "\">" + text + "</a>";
  SpanStream input(bytes_of(xml), 1000);
  XmlReader reader(input);
  auto start = reader.next();
  ASSERT_TRUE(start);
  auto attributes = start->attributes();
  EXPECT_EQ((*attributes.next())->value, value);
  auto body = reader.next();
  ASSERT_TRUE(body);
  EXPECT_EQ(body->body, text);
}

// An endless run of text, so the reader's bound can be met without holding its size twice.
class EndlessText final : public ChunkStream {
 public:
  std::expected<Chunk, IoError> next() override { return Chunk{Chunk::Kind::Data, bytes_of(run_)}; }

 private:
  std::string run_ = std::string(1 << 20, 'x');
};

TEST(Xml, ATokenPastTheBoundFails) {
  EndlessText endless;
  XmlReader reader(endless);
  auto event = reader.next();
  ASSERT_FALSE(event);
  EXPECT_EQ(event.error().display(), "markup or text token larger than 64 MiB");

  // Whole in one run of input, which the reader reads where it lies: the bound holds all the
  // same.
  const std::string document = std::string(XmlReader::kMaxTokenSize + 1, 'x') + "<a/>";
  SpanStream one_run(bytes_of(document), document.size());
  XmlReader whole(one_run);
  event = whole.next();
  ASSERT_FALSE(event);
  EXPECT_EQ(event.error().display(), "markup or text token larger than 64 MiB");
}

std::vector<std::string> attributes_of(std::string_view tag_body) {
  std::vector<std::string> out;
  XmlAttributes attributes(tag_body);
  while (auto attribute = attributes.next()) {
    if (*attribute)
      out.push_back(std::string((*attribute)->key) + "=" + std::string((*attribute)->value));
    else
      out.push_back(attribute->error().display());
  }
  return out;
}

TEST(Xml, AttributesInOrderWithSyntaxErrorsPassedOver) {
  using Attrs = std::vector<std::string>;
  struct Case {
    std::string body;
    Attrs attributes;
  } cases[] = {
      {R"( b="2" a='1' c = "x &amp; y" d="")", {"b=2", "a=1", "c=x &amp; y", "d="}},
      {R"( k=v next="1")", {"attribute value not in quotes: k", "next=1"}},
      {R"( flag other="1")", {"attribute key not followed by '=': flag", "other=1"}},
      {R"( k)", {"attribute key not followed by '=': k"}},
      {R"( k=)", {"attribute value not in quotes: k"}},
      {R"( a"b="1" c="2")", {"quote in attribute key", "c=2"}},
      {R"( Target="a" Target="b" t="c")", {"Target=a", "duplicate attribute: Target", "t=c"}},
      {R"( ab="1" ac="2" ab="3")", {"ab=1", "ac=2", "duplicate attribute: ab"}},
      {R"( ="1" ="2")", {"=1", "duplicate attribute: "}},
      {R"( a'="1" b="2")", {"quote in attribute key", "b=2"}},
      {R"( a="1)", {"attribute value without closing quote: a"}},
      // Keys longer than sixteen bytes, where a control byte is part of the key and any
      // whitespace, '=' or quote ends it (or makes it malformed) wherever it lies.
      {" table:number-columns-repeated=\"3\" office:value-type=\"float\"",
       {"table:number-columns-repeated=3", "office:value-type=float"}},
      {" a-key-longer-than-sixteen\x01bytes=\"1\"", {"a-key-longer-than-sixteen\x01bytes=1"}},
      {" a-key-longer-than-sixteen\t\n= \"1\"", {"a-key-longer-than-sixteen=1"}},
      {" a-key-longer-than-sixteen other=\"1\"",
       {"attribute key not followed by '=': a-key-longer-than-sixteen", "other=1"}},
      {" a-key-longer-than-sixteen\"x=\"1\" b=\"2\"", {"quote in attribute key", "b=2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(attributes_of(c.body), c.attributes) << c.body;

  // Past the keys kept inline, repeats are still found.
  std::string many;
  for (int i = 0; i < 40; ++i) many += " k" + std::to_string(i) + "=\"\"";
  const auto found = attributes_of(many + " k3=\"\" k39=\"\"");
  ASSERT_EQ(found.size(), 42u);
  EXPECT_EQ(found[40], "duplicate attribute: k3");
  EXPECT_EQ(found[41], "duplicate attribute: k39");
}

TEST(Xml, UnescapeResolvesPredefinedEntitiesAndCharacterReferences) {
  SpanStream empty(bytes_of(""));
  const XmlReader reader(empty);
  struct Case {
    std::string raw;
    std::string result;  // or the error's text
  } cases[] = {
      {"R&amp;D.xlsx", "R&D.xlsx"},
      {"&lt;&gt;&apos;&quot;&amp;amp;", "<>'\"&amp;"},
      {"&#65;&#x42;&#x1F600;", "AB\xF0\x9F\x98\x80"},
      {"&#X43;", "invalid character reference: &#X43;"},  // the hex marker is lower case
      {"plain", "plain"},
      {"&nbsp;", "unrecognized entity: nbsp"},
      {"a & b", "entity reference without ';'"},
      {"&#xD800;", "invalid character reference: &#xD800;"},
      {"&#0;", "invalid character reference: &#0;"},
      {"&#x110000;", "invalid character reference: &#x110000;"},
      {"&#99999999999999999999;", "invalid character reference: &#99999999999999999999;"},
      {"&#;", "invalid character reference: &#;"},
      {"&#12a;", "invalid character reference: &#12a;"},
  };
  for (const auto& c : cases) {
    auto text = reader.unescape(c.raw);
    EXPECT_EQ(text ? *text : text.error().display(), c.result) << c.raw;
  }
  EXPECT_EQ(reader.decode("&amp;"), "&amp;");
  EXPECT_EQ(reader.decode("a\xFF"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");  // not UTF-8: replaced
}

// The first start tag's name and its attribute `v` unescaped, or the first error.
std::string first_tag(std::string_view document, std::size_t chunk = 1) {
  SpanStream input(bytes_of(document), chunk);
  XmlReader reader(input);
  for (;;) {
    auto event = reader.next();
    if (!event) return "error: " + event.error().display();
    if (event->kind == XmlEventKind::Eof) return "no tag";
    if (event->kind != XmlEventKind::Start) continue;
    auto attribute = event->attributes().next();
    auto value = reader.unescape((*attribute)->value);
    return std::string(event->name) + " " + (value ? *value : value.error().display());
  }
}

std::string utf16(std::u16string_view text, bool little, bool bom) {
  std::string out;
  if (bom) out += little ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : text) {
    const char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

TEST(Xml, EncodingFromByteOrderMarkOrDeclaration) {
  const std::u16string doc =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><s v=\"\u00E9\U0001F600&#x41;\"/>";
  const std::string expected =
      "s \xC3\xA9\xF0\x9F\x98\x80"
      "A";
  for (bool little : {true, false})
    for (bool bom : {true, false})
      for (std::size_t chunk : {1, 5, 4096})
        EXPECT_EQ(first_tag(utf16(doc, little, bom), chunk), expected) << little << bom << chunk;
  // An odd last byte and a lone high surrogate become U+FFFD.
  EXPECT_EQ(events_of(utf16(u"<a>\xD83D", true, true) + "x")[1], "text '\xEF\xBF\xBD\xEF\xBF\xBD'");

  struct Case {
    std::string document;
    std::string result;
  } cases[] = {
      {"\xEF\xBB\xBF<s v=\"\xC3\xA9\"/>", "s \xC3\xA9"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><s v=\"\xE9\"/>", "s \xC3\xA9"},
      {"<?xml version='1.0' encoding='windows-1252'?><s v=\"\x80\xE9\"/>",
       "s \xE2\x82\xAC\xC3\xA9"},
      {"<?xml version='1.0' encoding='us-ascii'?><s v=\"a\"/>", "s a"},
      // Declared UTF-16 but written in single bytes: read as UTF-8.
      {"<?xml version='1.0' encoding='UTF-16'?><s v=\"\xC3\xA9\"/>", "s \xC3\xA9"},
      {"<?xml version='1.0' encoding='EBCDIC-US'?><s v=\"a\"/>",
       "error: unsupported encoding: EBCDIC-US"},
      // Every charset of the code-page table, by any of its labels; ISO-8859-1 is windows-1252.
      {"<?xml version='1.0' encoding='ISO-8859-1'?><s v=\"\x80\"/>", "s \xE2\x82\xAC"},
      {"<?xml version='1.0' encoding='windows-1250'?><s v=\"\x8A&amp;\xE8\"/>", "s Š&č"},
      {"<?xml version='1.0' encoding='ISO-8859-2'?><s v=\"\xA1\"/>", "s Ą"},
      {"<?xml version='1.0' encoding=' Latin2 '?><s v=\"\xA1\"/>", "s Ą"},
      {"<?xml version='1.0' encoding='Shift_JIS'?><s v=\"\x82\xA0\x95\\\"/>", "s あ表"},
      {"<?xml version='1.0' encoding='GB2312'?><s v=\"\xC4\xE3\"/>", "s 你"},
      {"<?xml version='1.0' encoding='koi8-r'?><s v=\"\xE1\"/>", "s А"},
      {"<?xml version='1.0' encoding='ISO-2022-JP'?><s v=\"a\"/>",
       "error: unsupported encoding: ISO-2022-JP"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_tag(c.document), c.result) << c.document;
}

TEST(Xml, SkipToEndCountsNestingOfTheSameName) {
  // Markup that holds the name without being a tag of it, and tags cut by the reader's window
  // (the last document is longer than the window's first size).
  std::string long_content;
  for (int i = 0; i < 1000; ++i) long_content += "<b x='1'>t</b>";
  for (const std::string& xml :
       {std::string("<a><a><b/></a>text<a/></a><c/><d>"),
        std::string("<a x='>'><!-- </a> --><![CDATA[</a>]]><a y=\"</a>\"></a ></a><c/><d>"),
        std::string("<a><?pi </a>?><a/><a></a></a><c/><d>"),
        "<a>" + long_content + "<a>" + long_content + "</a></a><c/><d>"}) {
    SCOPED_TRACE(xml.substr(0, 60));
    SpanStream input(bytes_of(xml), 2);
    XmlReader reader(input);
    auto start = reader.next();
    ASSERT_TRUE(start);
    ASSERT_TRUE(reader.skip_to_end(start->name));
    EXPECT_EQ(reader.next()->name, "c");
    EXPECT_EQ(reader.next()->kind, XmlEventKind::End);
  }
  SpanStream input(bytes_of("<d><d></d>"), 2);
  XmlReader reader(input);
  auto d = reader.next();
  auto skipped = reader.skip_to_end(d->name);
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().display(), "unexpected end of document inside a tag");
}

// Skips pass over content like the last they passed over at once: elements that share their
// markup with the one before, or differ from it anywhere (nesting, a space in an end tag, an
// attribute, a comment, another name), end where the general way ends them.
TEST(Xml, SkipsOfRepeatedContentEndWhereTheGeneralWayEnds) {
  const std::string elements[] = {
      "<a><p>1</p></a>",
      "<a><p>22</p></a>",
      "<a><p></p></a>",
      "<a><p>3</p><a>4</a></a>",
      "<a><p>5</p></a >",
      "<a><p q=\"</p></a>\">6</p></a>",
      "<a><p>7<!-- </p></a> --></p></a>",
      "<a><p>8</p><a/></a>",
      "<b><p>9</p></a></b>",
      "<a><p>10</p></a>",
  };
  std::string xml = "<r>";
  for (std::size_t i = 0; i < std::size(elements); ++i)
    xml += elements[i] + "<x" + std::to_string(i) + "/>";
  xml += "</r>";
  for (std::size_t chunk : {1, 5, 16, 65536}) {
    SpanStream input(bytes_of(xml), chunk);
    XmlReader reader(input);
    ASSERT_EQ(reader.next()->name, "r");
    for (std::size_t i = 0; i < std::size(elements); ++i) {
      SCOPED_TRACE(elements[i] + " in chunks of " + std::to_string(chunk));
      auto start = reader.next();
      ASSERT_TRUE(start);
      ASSERT_TRUE(reader.skip_to_end(start->name));
      EXPECT_EQ(reader.next()->name, "x" + std::to_string(i));
      EXPECT_EQ(reader.next()->kind, XmlEventKind::End);
    }
  }
}

// A framed text is taken only where the window holds the frame around plain text; the reader
// then goes on after it, and anywhere else it reads on as if nothing had been asked.
TEST(Xml, FramedTextIsTakenOnlyAroundPlainText) {
  struct Case {
    std::string content;  // of <a>, followed by <n/>
    bool trim;
    std::string result;  // the text taken and the next event, or "-" and the next event
  } cases[] = {
      {"<p> x &amp; y </p></a>", true, "x &amp; y <n>"},
      {"<p> x </p></a>", false, " x  <n>"},
      {"<p></p></a>", true, " <n>"},
      {"<p>x<b/></p></a>", true, "- <p>"},
      {"<p>x</p ></a>", true, "- <p>"},
      {"<p>x</p></a >", true, "- <p>"},
      {"<p>x<!-- y --></p></a>", true, "- <p>"},
      {"<q>x</q></a>", true, "- <q>"},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{3}, std::size_t{65536}}) {
      SCOPED_TRACE(c.content + " in chunks of " + std::to_string(chunk));
      const std::string xml = "<r><a>" + c.content + "<n/></r>";
      SpanStream input(bytes_of(xml), chunk);
      XmlReader reader(input, XmlOptions{.trim_text = c.trim});
      ASSERT_EQ(reader.next()->name, "r");
      ASSERT_EQ(reader.next()->name, "a");
      const auto taken = reader.take_framed_text("<p>", "</p></a>");
      // Small chunks may leave the frame cut by the window's end: then nothing is taken.
      if (chunk < 8 && !taken) continue;
      auto next = reader.next();
      ASSERT_TRUE(next);
      EXPECT_EQ((taken ? std::string(*taken) : "-") + " " + XmlReader::describe(*next), c.result);
    }
  }
  // An owed end tag comes first.
  SpanStream input(bytes_of("<r><a/><p>x</p></a></r>"), 65536);
  XmlReader reader(input);
  ASSERT_EQ(reader.next()->name, "r");
  ASSERT_EQ(reader.next()->name, "a");
  EXPECT_FALSE(reader.take_framed_text("<p>", "</p></a>"));
  EXPECT_EQ(reader.next()->kind, XmlEventKind::End);
}

TEST(Xml, ReadTextTakesTextOrAnEndTagAndNothingElse) {
  struct Case {
    std::string xml;
    std::string result;  // the text, then the next event; or the error
  } cases[] = {
      {"<t>a&amp;b<x/>c</t><n/>", "a&b <n>"},
      {"<t/><n/>", " <n>"},
      {"<t></t><n/>", " <n>"},
      {"<x:t></x:t><n/>", " <n>"},
      {"<t></n>", "error: expected text content"},  // another element's end tag
      {"<t><x/>text</t>", "error: expected text content"},
      {"<t><![CDATA[x]]></t>", "error: expected text content"},
      {"<t>", "error: expected text content"},
      {"<t>a&bad;</t>", "error: unrecognized entity: bad"},
      {"<t>abc", "error: unexpected end of document inside a tag"},
  };
  for (const auto& c : cases) {
    SpanStream input(bytes_of(c.xml), 3);
    XmlReader reader(input);
    auto start = reader.next();
    auto text = reader.read_text(start->name);
    if (!text) {
      EXPECT_EQ("error: " + text.error().display(), c.result) << c.xml;
      continue;
    }
    EXPECT_EQ(*text + " " + XmlReader::describe(*reader.next()), c.result) << c.xml;
  }
}

TEST(Xml, LocalNameIsAfterTheFirstColon) {
  EXPECT_EQ(local_name("sheet"), "sheet");
  EXPECT_EQ(local_name("x:sheet"), "sheet");
  EXPECT_EQ(local_name("a:b:c"), "b:c");
  EXPECT_EQ(local_name(":x"), "x");
  EXPECT_EQ(local_name(""), "");
}

class FailingStream final : public ChunkStream {
 public:
  std::expected<Chunk, IoError> next() override {
    if (calls_++ == 0) return Chunk{Chunk::Kind::Data, bytes_of("<a>text")};
    return std::unexpected(IoError::EntryData{EntryFault::InvalidDeflate});
  }

 private:
  int calls_ = 0;
};

TEST(Xml, InputErrorsArriveAsIoErrors) {
  FailingStream input;
  XmlReader reader(input);
  EXPECT_TRUE(reader.next());
  auto event = reader.next();
  ASSERT_FALSE(event);
  EXPECT_EQ(event.error().display(), "I/O error: invalid deflate data");
}

// Items named otherwise than shared strings: an entry whose text is in `w` elements, its runs
// `run`, and glosses left out.
constexpr XmlTextItemNames kEntry = {"entry", "w", "run", "gloss"};

// Keeps the texts it is handed, each in brackets.
class Bracketing final : public XmlTextSink {
 public:
  void add(std::string_view text) override { texts += "[" + std::string(text) + "]"; }
  std::string texts;
};

// What read_text_items reads, call after call, to the end of the document or the first error:
// the texts of the items, and between them the events it stopped at.
std::string text_items_of(std::string_view xml, std::size_t chunk_size = 65536,
                          XmlOptions options = {}) {
  SpanStream input(bytes_of(xml), chunk_size);
  XmlReader reader(input, options);
  Bracketing sink;
  for (;;) {
    auto stop = reader.read_text_items(kEntry, sink);
    if (!stop) return sink.texts + "error: " + stop.error().display();
    if (stop->inside_item) return sink.texts + "[cut]";
    if (stop->event.kind == XmlEventKind::Eof) return sink.texts;
    sink.texts += XmlReader::describe(stop->event);
  }
}

TEST(Xml, TextItemsFollowTheirRules) {
  struct Case {
    std::string xml;
    std::string steps;
  } cases[] = {
      // Plain items: the first text element, the rest passed over.
      {"<entry><w>a&amp;b</w><w>c</w><run><w>d</w></run></entry>", "[a&b]"},
      {"<entry><w/></entry><entry><w></w></entry>", "[][]"},
      // Runs: every run's text together, glosses left out, text elements outside runs kept.
      {"<entry><run><w>a</w></run><gloss><w>G</w></gloss><run><w>b</w></run><w>c</w></entry>",
       "[abc]"},
      {"<entry><gloss><w>G</w></gloss><w>plain</w></entry>", "[plain]"},
      {"<entry><run/></entry>", "[]"},
      // Items without text add nothing.
      {"<entry><gloss><w>G</w></gloss></entry><entry/><entry>text alone</entry><entry><w/></entry>",
       "[]"},
      // Names by their local part; the item's end tag by its whole name.
      {"<x:entry><y:run><z:w>p</z:w></y:run></x:entry>", "[p]"},
      {"<x:entry><w>p</w></entry></x:entry>", "[p]"},
      // Anything but an item's start tag stops the items, but whitespace between them.
      {"<list> <entry><w>a</w></entry>\n <entry><w>b</w></entry><other/> </list>",
       "<list>[a][b]<other></other></list>"},
      {"<w>not in an item</w>", "<w>text 'not in an item'</w>"},
      // Ends and errors.
      // The document ends inside the item wherever it ends after complete markup, also in an
      // element passed over.
      {"<entry><run><w>a</w>", "[cut]"},
      {"<entry><w>a</w>", "[cut]"},
      {"<entry><w>a", "[cut]"},
      {"<entry><gloss><w>G", "[cut]"},
      {"<entry><w>a</w", "error: unexpected end of document inside a tag"},
      {"<entry><w><b/>a</w></entry>", "error: expected text content"},
      {"<entry><w>", "error: expected text content"},
      {"<entry><w>&nope;</w></entry>", "error: unrecognized entity: nope"},
      {"<entry><w>a</w></entry><entry><run><w>&nope;</w></run></entry>",
       "[a]error: unrecognized entity: nope"},
      {"<entry><w>a</w></entry><entry x='1></entry>",
       "[a]error: unexpected end of document inside a tag"},
  };
  for (const auto& c : cases)
    for (std::size_t chunk : {1, 3, 65536})
      EXPECT_EQ(text_items_of(c.xml, chunk), c.steps) << c.xml << " in chunks of " << chunk;

  // Text is trimmed as the events trim it.
  EXPECT_EQ(
      text_items_of("<entry><w> a </w></entry> <entry><w> </w></entry>", 3, {.trim_text = true}),
      "[a][]");
  // The document's encoding decodes the text.
  EXPECT_EQ(text_items_of("<?xml version='1.0' encoding='ISO-8859-1'?><entry><w>\xE9</w></entry>"),
            "<?xml version='1.0' encoding='ISO-8859-1'?>[\xC3\xA9]");
}

// Runs of tags that an item passes over are learnt and passed over at once when they come
// again, but only where the rules would pass over each of their tags: not inside a left-out
// run (whose end tag one of them is), nor in an item of another name (whose end tag one of them
// is).
TEST(Xml, TextItemsPassOverLearntRunsOnlyWhereTheRulesWould) {
  const std::string props = "<props><b/></gloss><i v='1'/></props>";
  const std::string ending = "<props><b/></x:entry><i v='1'/></props>";
  // The run's properties come between the run's start tag and its text, as in shared strings.
  const auto entry = [](std::string_view name, std::string_view properties) {
    return "<" + std::string(name) + "><run>" + std::string(properties) +
           "<w>a</w></run><run><w>b</w></run></" + std::string(name) + ">";
  };
  struct Case {
    std::string xml;
    std::string steps;
  } cases[] = {
      {entry("entry", props) + entry("entry", props) + entry("entry", props + props),
       "[ab][ab][ab]"},
      {entry("entry", props) + entry("entry", "<gloss>" + props), "[ab][ab]"},
      {entry("entry", ending) + entry("x:entry", ending),
       "[ab][]<i v='1'></i></props><w>text 'a'</w></run><run><w>text 'b'</w></run></x:entry>"},
  };
  for (const auto& c : cases)
    for (std::size_t chunk : {1, 3, 65536})
      EXPECT_EQ(text_items_of(c.xml, chunk), c.steps) << c.xml << " in chunks of " << chunk;
}

// Items that lie across the end of the reader's 8 KiB window at every offset, after a filler
// of every length: their events are read partly the short way, partly by the general steps,
// and the text of a plain item held in the window must survive the window's move.
TEST(Xml, TextItemsAcrossTheWindow) {
  const std::string items = "<entry><w>" + std::string(40, 'p') + "</w></entry>" +
                            "<entry><w>e&amp;" + std::string(40, 'e') + "</w></entry>" +
                            "<entry><run><w>r</w></run><run><w>s</w></run></entry>";
  const std::string steps = "[" + std::string(40, 'p') + "][e&" + std::string(40, 'e') + "][rs]";
  for (std::size_t filler = 8192 - 2 * items.size(); filler < 8192; ++filler) {
    const std::string xml = "<f>" + std::string(filler, 'f') + "</f>" + items;
    EXPECT_EQ(text_items_of(xml), "<f>text '" + std::string(filler, 'f') + "'</f>" + steps)
        << filler;
  }
}

TEST(Xml, ReadTextItemAppendsTheRestOfAnItem) {
  SpanStream input(bytes_of("<entry><w>a</w></entry><entry><b/></entry><entry><w>c</w>"), 2);
  XmlReader reader(input);
  std::string out = "kept:";
  const auto rest_of_item = [&] {
    auto start = reader.next();
    return reader.read_text_item(start->name, kEntry, out);
  };
  EXPECT_EQ(rest_of_item(), XmlTextItemEnd::Text);
  EXPECT_EQ(rest_of_item(), XmlTextItemEnd::NoText);
  EXPECT_EQ(out, "kept:a");
  EXPECT_EQ(rest_of_item(), XmlTextItemEnd::Eof);  // ends inside the item, passing over "c"
}

TEST(Xml, FuzzCorpusReplays) {
  test_support::replay_corpus("xml", XmlFuzzOneInput);
  test_support::replay_corpus("text_items", TextItemsFuzzOneInput);
}

}  // namespace
}  // namespace workbook_reader
