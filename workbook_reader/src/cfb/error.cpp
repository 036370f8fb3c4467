/*
 * Turns a `CfbError` into text in two forms: `display` builds a readable message, `debug` the name
 * of the error case with its fields. Both pass the stored variant to a local visitor with one
 * overload per case, so a case added to the variant does not compile until both visitors handle
 * it. The helpers above them put the table and compression fault enums into words, one helper per
 * enum and form. Nothing here changes the error.
 */
#include "text/hex.h"
#include "workbook_reader/cfb.h"

namespace workbook_reader {
namespace {

std::string table_name(CfbTable table) {
  // No `default` here or in the switches below, so a compiler that warns about unhandled
  // enumerators can point at each one when a value is added.
  switch (table) {
    case CfbTable::Difat: return "DIFAT";
    case CfbTable::Fat: return "FAT";
    case CfbTable::MiniFat: return "mini FAT";
  }
  return "FAT";  // not reached: every table is handled above
}

std::string table_debug(CfbTable table) {
  switch (table) {
    case CfbTable::Difat: return "Difat";
    case CfbTable::Fat: return "Fat";
    case CfbTable::MiniFat: return "MiniFat";
  }
  return "Fat";  // not reached: every table is handled above
}

// Fragments, not sentences: `display` puts "Compressed data: " before them and the byte position
// after them.
std::string fault_text(CompressionFault fault) {
  switch (fault) {
    case CompressionFault::Empty: return "no signature";
    case CompressionFault::ChunkSignature: return "invalid chunk signature";
    // Offsets start at 1, so a copy token that comes first in its chunk, with 0 bytes written,
    // always ends here.
    case CompressionFault::CopyBeforeChunk: return "copy token reaching before its chunk";
    case CompressionFault::UncompressedChunkCut: return "uncompressed chunk cut short";
    // Raised before the bytes are written: at 4094 bytes even the shortest copy, 3 bytes, would
    // reach 4097.
    case CompressionFault::ChunkTooLong: return "chunk longer than 4096 bytes";
    // The limit is 32 times the input plus 65536 bytes, so 100 bytes of input may give at most
    // 68736.
    case CompressionFault::TooLong: return "output too long for its input";
  }
  return "invalid";  // not reached: every fault is handled above
}

std::string fault_debug(CompressionFault fault) {
  switch (fault) {
    case CompressionFault::Empty: return "Empty";
    case CompressionFault::ChunkSignature: return "ChunkSignature";
    case CompressionFault::CopyBeforeChunk: return "CopyBeforeChunk";
    case CompressionFault::UncompressedChunkCut: return "UncompressedChunkCut";
    case CompressionFault::ChunkTooLong: return "ChunkTooLong";
    case CompressionFault::TooLong: return "TooLong";
  }
  return "Invalid";  // not reached: every fault is handled above
}

}  // namespace

std::string CfbError::display() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return "I/O error: " + e.error.display(); }
    std::string operator()(const Ole&) const {
      return "Invalid OLE signature (not an office document?)";
    }
    std::string operator()(const EmptyRootDir&) const { return "Empty Root directory"; }
    std::string operator()(const StreamNotFound& e) const {
      return "Cannot find " + e.name + " stream";
    }
    // `expected` is text printed as given, while `found` is a number turned into hexadecimal
    // without a prefix: a first byte of 0x1F gives "Invalid signature, expecting 0x01 found 1F".
    std::string operator()(const Invalid& e) const {
      return "Invalid " + e.name + ", expecting " + e.expected + " found " + hex_upper(e.found);
    }
    std::string operator()(const CodePageNotFound& e) const {
      return "Codepage " + hex_upper(e.codepage) + " not found";
    }
    std::string operator()(const EndlessChain& e) const {
      return "Sector chain in the " + table_name(e.table) + " does not end";
    }
    // `sector` is the number looked up in the table, which can be a chain's start as well as a
    // link read from an entry.
    std::string operator()(const LinkOutsideTable& e) const {
      return "Sector " + hex_upper(e.sector) + " is outside the " + table_name(e.table);
    }
    std::string operator()(const SectorPastEnd& e) const {
      return "Sector " + hex_upper(e.sector) + " lies past the end of the file";
    }
    // This number counts mini sectors within the mini stream, so it is no position in the file;
    // `Sectors::past_end` picks between this case and the previous one.
    std::string operator()(const MiniSectorPastEnd& e) const {
      return "Mini sector " + hex_upper(e.sector) + " lies past the end of the mini stream";
    }
    std::string operator()(const TableCut& e) const {
      return table_name(e.table) + " sector cut short by the end of the file";
    }
    // `at` is an offset in the compressed input, not in the output: the chunk's header for
    // chunk-level faults and `TooLong`, the token for a bad copy or a chunk too long, 0 for empty
    // input.
    std::string operator()(const Compressed& e) const {
      return "Compressed data: " + fault_text(e.fault) + " at byte " + std::to_string(e.at);
    }
  };
  return std::visit(Visitor{}, value_);
}

// Numbers are decimal here but hexadecimal in `display`: sector 26 reads `SectorPastEnd(26)` here
// and "Sector 1A" there.
std::string CfbError::debug() const {
  struct Visitor {
    // The inner error contributes its `display` text in this form too.
    std::string operator()(const Io& e) const { return "Io(" + e.error.display() + ")"; }
    std::string operator()(const Ole&) const { return "Ole"; }
    std::string operator()(const EmptyRootDir&) const { return "EmptyRootDir"; }
    std::string operator()(const StreamNotFound& e) const {
      return "StreamNotFound(\"" + e.name + "\")";
    }
    std::string operator()(const Invalid& e) const {
      return "Invalid { name: \"" + e.name + "\", expected: \"" + e.expected +
             "\", found: " + std::to_string(e.found) + " }";
    }
    std::string operator()(const CodePageNotFound& e) const {
      return "CodePageNotFound(" + std::to_string(e.codepage) + ")";
    }
    std::string operator()(const EndlessChain& e) const {
      return "EndlessChain(" + table_debug(e.table) + ")";
    }
    std::string operator()(const LinkOutsideTable& e) const {
      return "LinkOutsideTable(" + table_debug(e.table) + ", " + std::to_string(e.sector) + ")";
    }
    std::string operator()(const SectorPastEnd& e) const {
      return "SectorPastEnd(" + std::to_string(e.sector) + ")";
    }
    std::string operator()(const MiniSectorPastEnd& e) const {
      return "MiniSectorPastEnd(" + std::to_string(e.sector) + ")";
    }
    std::string operator()(const TableCut& e) const {
      return "TableCut(" + table_debug(e.table) + ")";
    }
    std::string operator()(const Compressed& e) const {
      return "Compressed(" + fault_debug(e.fault) + ", " + std::to_string(e.at) + ")";
    }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace workbook_reader
