// The JSON link document: the list of link trees of a run, written compactly.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "failure.h"
#include "node.h"
#include "output_sink.h"

namespace quorvine {

// Writes the roots as one JSON array into `sink`. Fails with the sink's I/O error, or with
// "path contains invalid UTF-8 characters" for a path that has no Unicode form; what was
// written before the failure stays written.
std::expected<void, Failure> write_json_document(std::span<const NodeRef> roots, TextSink& sink);

// The same document as a text.
std::expected<std::string, Failure> json_document_text(std::span<const NodeRef> roots);

}  // namespace quorvine
