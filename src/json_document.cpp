#include "json_document.h"

#include <vector>

#include "workbook_reader/text.h"

namespace quorvine {
namespace {

// Appends `text` as a JSON string: quote and backslash escaped, the short escapes for
// \b \f \n \r \t, \u00XX for other control characters, everything else as its UTF-8 bytes.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Streams the document through `sink`, one link object at a time; nested links are kept on an
// explicit stack so that no chain length reaches the call stack.
class DocumentWriter {
 public:
  explicit DocumentWriter(TextSink& sink) : sink_(sink) {}

  std::expected<void, Failure> write(std::span<const NodeRef> roots) {
    chunk_ = "[";
    for (std::size_t i = 0; i < roots.size(); ++i) {
      if (i > 0) chunk_ += ',';
      if (auto ok = open_link(roots[i]); !ok) return ok;
      if (auto ok = drain(); !ok) return ok;
    }
    chunk_ += ']';
    return emit();
  }

 private:
  struct Frame {
    const Node* node;
    std::size_t next;
  };

  std::expected<void, Failure> drain() {
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next < top.node->refs.size()) {
        if (top.next > 0) chunk_ += ',';
        const NodeRef& child = top.node->refs[top.next++];
        if (auto ok = open_link(child); !ok) return ok;
        continue;
      }
      close_direct(*top.node);
      stack_.pop_back();
      if (auto ok = emit(); !ok) return ok;
    }
    return {};
  }

  // Writes a Cyclic or Broken object whole, or a Direct object up to its "refs" array.
  std::expected<void, Failure> open_link(const NodeRef& ref) {
    if (const auto* direct = std::get_if<NodeRef::Direct>(&ref.value)) {
      chunk_ += R"({"type":"Direct","path":)";
      if (auto ok = append_path(direct->node->path); !ok) return ok;
      chunk_ += R"(,"refs":[)";
      stack_.push_back({direct->node.get(), 0});
    } else if (const auto* cyclic = std::get_if<NodeRef::Cyclic>(&ref.value)) {
      chunk_ += R"({"type":"Cyclic")";
      if (auto target = cyclic->node.lock()) {
        chunk_ += R"(,"path":)";
        if (auto ok = append_path(target->path); !ok) return ok;
      }
      chunk_ += '}';
    } else {
      chunk_ += R"({"type":"Broken","path":)";
      if (auto ok = append_path(std::get<NodeRef::Broken>(ref.value).path); !ok) return ok;
      chunk_ += '}';
    }
    return emit();
  }

  void close_direct(const Node& node) {
    chunk_ += R"(],"owner":)";
    append_json_string(chunk_, node.owner);
    chunk_ += R"(,"modif":)";
    append_json_string(chunk_, format_utc(node.modif));
    chunk_ += R"(,"root_modif":)";
    append_json_string(chunk_, format_utc(node.root_modif));
    chunk_ += '}';
  }

  std::expected<void, Failure> append_path(const std::string& path) {
    if (!workbook_reader::is_valid_utf8(path))
      return std::unexpected(Failure{"path contains invalid UTF-8 characters", {}});
    append_json_string(chunk_, path);
    return {};
  }

  // Hands what has been formatted so far to the sink; the chunk is reused.
  std::expected<void, Failure> emit() {
    auto written = sink_.write(chunk_);
    chunk_.clear();
    if (!written) return std::unexpected(Failure{written.error().display(), {}});
    return {};
  }

  TextSink& sink_;
  std::string chunk_;
  std::vector<Frame> stack_;
};

}  // namespace

std::expected<void, Failure> write_json_document(std::span<const NodeRef> roots, TextSink& sink) {
  return DocumentWriter(sink).write(roots);
}

std::expected<std::string, Failure> json_document_text(std::span<const NodeRef> roots) {
  StringSink sink;
  if (auto written = write_json_document(roots, sink); !written)
    return std::unexpected(std::move(written.error()));
  return std::move(sink.text());
}

}  // namespace quorvine
