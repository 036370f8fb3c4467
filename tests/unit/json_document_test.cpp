/*
 * Checks the UTC time text and the exact bytes of the JSON document that link graphs turn into.
 * Nodes built by make_node are joined through their refs, wrapped in a list of roots and given
 * either to json_document_text, which returns the whole text, or to write_json_document, which
 * sends it to a sink. The tests cover each link kind, a path that is no UTF-8, a sink that fails
 * and a chain 100000 nodes long.
 */
#include "json_document.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "date_time.h"

namespace quorvine {
namespace {

// The node starts without links; a test appends to refs afterwards, which is what lets a node link
// to itself. The two times have the same type and go in the order modif, root_modif.
std::shared_ptr<Node> make_node(std::string path, std::string owner, UtcDateTime modif,
                                UtcDateTime root_modif) {
  return std::make_shared<Node>(Node{std::move(path), std::move(owner), {}, modif, root_modif});
}

TEST(DateTimeText, Forms) {
  // The fraction takes 0, 3, 6 or 9 digits, the fewest that lose nothing: 250000000 ns gives .250
  // and 250000100 ns gives .250000100. Nanoseconds count forward from the second, so {-1,
  // 999999999} is one nanosecond before 1970.
  struct Case {
    UtcDateTime time;
    const char* text;
  } cases[] = {
      {{0, 0}, "1970-01-01 00:00:00 UTC"},
      {{1709647627, 250000000}, "2024-03-05 14:07:07.250 UTC"},
      {{1709647627, 250001000}, "2024-03-05 14:07:07.250001 UTC"},
      {{1709647627, 250000100}, "2024-03-05 14:07:07.250000100 UTC"},
      {{951782400, 0}, "2000-02-29 00:00:00 UTC"},
      {{-1, 999999999}, "1969-12-31 23:59:59.999999999 UTC"},
      {{-11644473600, 0}, "1601-01-01 00:00:00 UTC"},  // the Windows file time epoch
      {{-62167219200, 0}, "0000-01-01 00:00:00 UTC"},
      {{-62167219201, 0}, "-0001-12-31 23:59:59 UTC"},
      {{253402300800, 0}, "+10000-01-01 00:00:00 UTC"},
      {{910692730085, 477580700}, "+30828-09-14 02:48:05.477580700 UTC"},  // largest FILETIME
  };
  for (const auto& c : cases) EXPECT_EQ(format_utc(c.time), c.text) << c.time.seconds;
}

TEST(JsonDocument, EmptyListOfRoots) { EXPECT_EQ(json_document_text({}).value(), "[]"); }

TEST(JsonDocument, ExactBytesOfEveryLinkKind) {
  const UtcDateTime t1{1709647627, 250000000}, t2{1709647700, 0};
  auto shared = make_node(R"(C:\Data\Prices "2024".xlsx)", "ana", t1, t2);
  auto root = make_node("/data/R\xC3\xA9sum\xC3\xA9\t\x01.xlsx", "root", t2, t2);
  root->refs.push_back({NodeRef::Direct{shared}});
  // The root links to itself: a Cyclic link is written with its type and path alone, so the writer
  // does not descend into the node again.
  root->refs.push_back({NodeRef::Cyclic{root}});
  root->refs.push_back({NodeRef::Broken{"/data/</script>.xlsx"}});
  const std::vector<NodeRef> roots{{NodeRef::Direct{root}}, {NodeRef::Broken{"/x/y.ods"}}};

  const std::string expected =
      R"([{"type":"Direct","path":"/data/R)"
      "\xC3\xA9sum\xC3\xA9"
      R"(\t\u0001.xlsx","refs":[)"
      R"({"type":"Direct","path":"C:\\Data\\Prices \"2024\".xlsx","refs":[],"owner":"ana",)"
      R"("modif":"2024-03-05 14:07:07.250 UTC","root_modif":"2024-03-05 14:08:20 UTC"},)"
      R"({"type":"Cyclic","path":"/data/R)"
      "\xC3\xA9sum\xC3\xA9"
      R"(\t\u0001.xlsx"},)"
      R"({"type":"Broken","path":"/data/</script>.xlsx"}],"owner":"root",)"
      R"("modif":"2024-03-05 14:08:20 UTC","root_modif":"2024-03-05 14:08:20 UTC"},)"
      R"({"type":"Broken","path":"/x/y.ods"}])";
  const std::string text = json_document_text(roots).value();
  EXPECT_EQ(text, expected);
  // An independent parser reads back the same strings.
  const auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed[0]["refs"][0]["path"], R"(C:\Data\Prices "2024".xlsx)");
  EXPECT_EQ(parsed[0]["path"], "/data/R\xC3\xA9sum\xC3\xA9\t\x01.xlsx");

  // Streaming through a sink gives the same bytes.
  StringSink sink;
  ASSERT_TRUE(write_json_document(roots, sink).has_value());
  EXPECT_EQ(sink.text(), expected);
}

TEST(JsonDocument, PathWithoutUnicodeFormStopsTheDocument) {
  const std::vector<NodeRef> roots{{NodeRef::Broken{"/ok.xlsx"}},
                                   {NodeRef::Broken{"/bad\xFF.xlsx"}}};
  StringSink sink;
  const auto result = write_json_document(roots, sink);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "path contains invalid UTF-8 characters");
  // What came before the failure stays in the sink, here the first root with neither a comma nor
  // the closing bracket after it. A caller must therefore look at the result before using the
  // output.
  EXPECT_EQ(sink.text(), R"([{"type":"Broken","path":"/ok.xlsx"})");
}

#ifdef _WIN32
constexpr int kDiskFull = 112;  // ERROR_DISK_FULL
#else
constexpr int kDiskFull = 28;  // ENOSPC
#endif

class FailingSink final : public TextSink {
 public:
  std::expected<void, platform::IoError> write(std::string_view) override {
    return std::unexpected(platform::IoError::from_os(kDiskFull));
  }
};

TEST(JsonDocument, WriteErrorIsPassedBack) {
  FailingSink sink;
  // Even an empty list reaches the sink, because its brackets have to be written.
  const auto result = write_json_document({}, sink);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, platform::IoError::from_os(kDiskFull).display());
}

TEST(JsonDocument, LongChainNeedsNoDeepCallStack) {
  auto head = make_node("/0", "o", {}, {});
  // A plain pointer is enough for the tail: each new node is owned by the link in the node before
  // it, and head owns the first.
  Node* tail = head.get();
  for (int i = 1; i < 100000; ++i) {
    auto next = make_node("/" + std::to_string(i), "o", {}, {});
    tail->refs.push_back({NodeRef::Direct{next}});
    tail = next.get();
  }
  const auto text = json_document_text(std::vector<NodeRef>{{NodeRef::Direct{head}}});
  ASSERT_TRUE(text.has_value());
  // The innermost node closes its object and its parent's refs before the parent's owner follows,
  // which shows that members after refs are still written on the way back up.
  EXPECT_NE(
      text->find(
          R"("/99999","refs":[],"owner":"o","modif":"1970-01-01 00:00:00 UTC","root_modif":"1970-01-01 00:00:00 UTC"}],"owner":"o")"),
      std::string::npos);
  EXPECT_TRUE(text->ends_with(R"(UTC"}])"));
  // Releasing the chain must not recurse either.
  while (!head->refs.empty()) head = std::get<NodeRef::Direct>(head->refs.front().value).node;
}

}  // namespace
}  // namespace quorvine
