// The first pass over a document: the card table.
#pragma once

#include <cstdint>
#include <vector>

#include "base/state.h"
#include "card/card_table.h"
#include "convert/document_reads.h"
#include "platform/file_stamp.h"
#include "platform/text_codes.h"

namespace rivuvu {

// A piece of the card writer, which threads copy into cards at once, ends at
// the first heading after this many bytes of the document, where the copy
// needs nothing of the pieces before it...
inline constexpr uint64_t kPieceBytes = uint64_t{96} << 10;
// ...or after this many at any read: the next piece then goes on in the same
// card, from where this one ended.
inline constexpr uint64_t kLongestPiece = 2 * kPieceBytes;

// The sizes of the card writer's pieces (tests make them small).
struct PieceSizes {
  uint64_t least = kPieceBytes, most = kLongestPiece;
};

// Where a piece of the card writer begins.
struct PieceStart {
  ReadStart read;
  size_t entry = 0;    // the card table entry that the read opens; 0 for none
  bool wraps = false;  // that heading is longer than a text line
};

// What the first pass found: the card table, and the document as it was
// read, which the card writer must find again.
struct ScannedDocument {
  CardTable cards;
  platform::TextCode code = platform::TextCode::Cp932;  // the code it was read in
  platform::FileStamp stamp;
  uint64_t end = 0;  // bytes read, of its CP932 text
  uint64_t reads = 0;  // reads, those that a line range passes over included
  // Where the card writer's pieces begin, the document's start first.
  std::vector<PieceStart> pieces;
  uint64_t first_zero_byte_line = 0;  // the first line with a zero byte (read as 〓); 0 for none
  platform::Substitutions substituted;  // what its transcoding into CP932 replaced
};

// Reads the job's document in `code`: one card table entry per heading
// line, numbered with the forecast continuation pages counted in.
// Finds where the card writer's pieces begin too.
ScannedDocument scan_headings(const Run& run, platform::TextCode code, const PieceSizes& pieces = {});

}  // namespace rivuvu
