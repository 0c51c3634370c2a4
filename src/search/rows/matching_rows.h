// The rows of the matching records of a stretch of checked bytes, found in
// it again when it is read again (keep/read_again.h). The stretch's bytes
// are the ones the scanner checked, as their checksum has shown, so every
// rule holds in them and every record has the export's field count: its
// records end at the line feeds outside quotes (an empty line is none), and
// a record's first field is compared at its start, with nothing checked or
// counted again. Each
// block is classified once, on one grid from the stretch's start, and once
// more for the later blocks of a matching record that spans several, as its
// row is built.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "search/rows/checked_rows.h"
#include "search/scan/fast_scan.h"  // FirstFieldIs

namespace msgfind {

// What a stretch gave.
struct MatchingRows {
  char* end;            // the end of the last row
  size_t count = 0;     // the matching records
  size_t first = 0;     // where the first of them starts, from the stretch's start
  size_t last_end = 0;  // where the last of them ends
};

// A kernel's put_matching_rows (kernels/kernels.h): writes at `to` the row (PutRow)
// of each record of `stretch` whose first field is `wanted`. `stretch`
// starts at a record start and is readable kReadPast bytes past its end;
// `to` has room for its bytes, a suffix for each matching record and
// kRowPiece. A record the stretch does not end is not its own.
namespace matching_rows_detail {

// The end of the record that starts at `start`, its line feed included,
// moving `block` on to the block that holds it; 0 when the stretch does not
// end it.
template <class Blocks>
inline size_t RecordEnd(take_apart_detail::RunBlocks<Blocks>& block, size_t start, size_t size) {
  uint64_t ends = block.line_ends & (~uint64_t{0} << (start - block.at()));
  while (ends == 0 && block.at() + kBlockSize < size) {
    block.Next();
    ends = block.line_ends;
  }
  const size_t end = block.at() + static_cast<size_t>(std::countr_zero(ends)) + 1;
  return ends != 0 && end <= size ? end : 0;
}

}  // namespace matching_rows_detail

template <class Blocks>
inline MatchingRows PutMatchingRowsBlocks(std::string_view stretch, const WantedField& wanted, std::string_view suffix,
                                          char* to) {
  using matching_rows_detail::RecordEnd;
  const char* const base = stretch.data();
  const size_t size = stretch.size();
  take_apart_detail::RunBlocks<Blocks> block(base);
  MatchingRows rows{to};
  for (size_t start = 0; start < size;) {
    block.MoveTo(start);
    // A record's bytes match the wanted value's only up to its line end, so
    // the compare needs no end but the stretch's.
    if (!FirstFieldIs(wanted, base + start, size - start)) {
      start = RecordEnd(block, start, size);
      if (start == 0) break;
      continue;
    }
    take_apart_detail::RunBlocks<Blocks> row_block = block;  // at the record's first block
    const size_t end = RecordEnd(block, start, size);
    if (end == 0) break;
    // An empty line is no record, though its first field is empty.
    if (end - start == 1 || (end - start == 2 && base[start] == '\r')) {
      start = end;
      continue;
    }
    rows.end =
        PutRow(row_block, base, {static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)}, suffix, rows.end);
    if (rows.count++ == 0) rows.first = start;
    rows.last_end = end;
    start = end;
  }
  return rows;
}

}  // namespace msgfind
