// The error of the Compound File Binary container ([MS-CFB]) that holds legacy workbooks: a
// small file system of named streams laid out in fixed-size sectors, chained by allocation
// tables. The container reader itself is internal to the library: its errors reach callers
// inside `XlsError`, and the code-page table reports an unknown code page as one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "workbook_reader/io.h"

namespace workbook_reader {

// The allocation table a chain is walked through.
enum class CfbTable { Difat, Fat, MiniFat };

// What is wrong with compressed data ([MS-OVBA] CompressedContainer).
enum class CompressionFault {
  Empty,                 // no signature byte
  ChunkSignature,        // a chunk header without its fixed signature bits
  CopyBeforeChunk,       // a copy token that reaches back before its chunk's start
  UncompressedChunkCut,  // an uncompressed chunk with fewer than 4096 bytes left
  ChunkTooLong,          // a chunk that decompresses to more than 4096 bytes
  TooLong,               // more output than the data can honestly expand to
};

class CfbError {
 public:
  struct Io {
    IoError error;
  };
  struct Ole {};
  struct EmptyRootDir {};
  struct StreamNotFound {
    std::string name;
  };
  struct Invalid {
    std::string name;
    std::string expected;
    std::uint16_t found;
  };
  struct CodePageNotFound {
    std::uint16_t codepage;
  };
  // A chain that has more links than its table has entries: it loops.
  struct EndlessChain {
    CfbTable table;
  };
  // A chain link (or start) that names no entry of its table.
  struct LinkOutsideTable {
    CfbTable table;
    std::uint32_t sector;
  };
  // A sector that starts at or after the end of the file.
  struct SectorPastEnd {
    std::uint32_t sector;
  };
  // A mini sector that starts at or after the end of the mini stream.
  struct MiniSectorPastEnd {
    std::uint32_t sector;
  };
  // A table whose sectors the end of the file cuts short.
  struct TableCut {
    CfbTable table;
  };
  // Compressed data that is not well formed, and the input offset where that shows.
  struct Compressed {
    CompressionFault fault;
    std::size_t at;
  };
  using Value =
      std::variant<Io, Ole, EmptyRootDir, StreamNotFound, Invalid, CodePageNotFound, EndlessChain,
                   LinkOutsideTable, SectorPastEnd, MiniSectorPastEnd, TableCut, Compressed>;

  CfbError(IoError error) : value_(Io{std::move(error)}) {}
  template <class V>
  requires std::is_constructible_v<Value, V> CfbError(V value) : value_(std::move(value)) {}

  const Value& value() const { return value_; }
  // "Invalid OLE signature (not an office document?)", "Cannot find Book stream", ...
  std::string display() const;
  // The variant's name and its payload: StreamNotFound("Book"), Ole, ...
  std::string debug() const;

 private:
  Value value_;
};

}  // namespace workbook_reader
