// The rows of the matching records of a stretch of checked bytes, found in
// it again when it is read again (keep/read_again.h). The stretch's bytes
// are the ones the scanner checked, as their checksum has shown, so every
// rule holds in them and every record has the export's field count: its
// records end at the line feeds outside quotes (an empty line is none), and
// a record's first field is compared at its start, with nothing checked or
// counted again. Each block is classified once, on one grid from the
// stretch's start: a matching record's row is built as its line end is
// found, from the same blocks.
//
// Where lines are short (fast_scan.h's ShortLines) and the classifier gives
// a byte's mask in a block, the walk takes a block at a time and compares
// only at the line starts where the wanted value's first bytes are; else
// it takes a record at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "search/rows/checked_rows.h"
#include "search/scan/fast_scan.h"  // FirstFieldIs, MayBegin, ShortLines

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

// Puts the row of the record that starts at `start`, which is the wanted
// one, unless it is an empty line: no record, though its first field is
// empty. Its blocks are classified once, for its row and its line end
// both: returns its end, its line feed included, with `block` moved on to
// the block that holds it; 0 when the stretch does not end it, and its row
// is then not put.
template <class Blocks>
inline size_t PutFound(MatchingRows& rows, take_apart_detail::RunBlocks<Blocks>& block, const char* base, size_t start,
                       size_t size, std::string_view suffix) {
  if (base[start] == '\n' || (base[start] == '\r' && base[start + 1] == '\n')) return RecordEnd(block, start, size);
  const PutRowEnd row = PutRowFrom(block, base, start, size, suffix, rows.end);
  const size_t end = row.walked < size ? RecordEnd(block, row.walked, size) : 0;
  if (end == 0) return 0;
  rows.end = row.to;
  if (rows.count++ == 0) rows.first = start;
  rows.last_end = end;
  return end;
}

// One step a record: its first field compared at its start, then on to
// its line feed.
template <class Blocks>
inline MatchingRows RecordWalk(std::string_view stretch, const WantedField& wanted, std::string_view suffix, char* to) {
  const char* const base = stretch.data();
  const size_t size = stretch.size();
  take_apart_detail::RunBlocks<Blocks> block(base);
  MatchingRows rows{to};
  for (size_t start = 0; start < size;) {
    block.MoveTo(start);
    // A record's bytes match the wanted value's only up to its line end,
    // so the compare needs no end but the stretch's.
    if (!FirstFieldIs(wanted, base + start, size - start)) {
      start = RecordEnd(block, start, size);
      if (start == 0) break;
      continue;
    }
    start = PutFound(rows, block, base, start, size, suffix);
    if (start == 0) break;
  }
  return rows;
}

// The line starts of the block `block` is at where the wanted value's first
// bytes are (fast_scan.h's MayBegin). `carry`: the block's first byte
// starts a line.
template <class Blocks>
inline uint64_t MayMatch(const take_apart_detail::RunBlocks<Blocks>& block, const char* base,
                         const scan_detail::Prefix& prefix, uint64_t carry) {
  const uint64_t starts = (block.line_ends << 1) | carry;
  return starts & scan_detail::MayBegin<Blocks>(prefix, base + block.at(), block.quotes);
}

// A block at a time, for short lines and a classifier that gives a byte's
// mask in a block: the walk stops only at the line starts where the record
// may be the wanted one, and the records between cost nothing.
template <class Blocks>
inline MatchingRows BlockWalk(std::string_view stretch, const WantedField& wanted, std::string_view suffix, char* to) {
  const char* const base = stretch.data();
  const size_t size = stretch.size();
  const scan_detail::Prefix prefix(wanted.bytes);
  MatchingRows rows{to};
  take_apart_detail::RunBlocks<Blocks> block(base);
  block.MoveTo(0);
  uint64_t may_match = MayMatch(block, base, prefix, 1);  // the stretch starts a record
  for (;;) {
    while (may_match != 0) {
      const size_t start = block.at() + static_cast<size_t>(std::countr_zero(may_match));
      if (start >= size) return rows;
      if (!FirstFieldIs(wanted, base + start, size - start)) {
        may_match &= may_match - 1;
        continue;
      }
      const size_t at = block.at();
      const size_t end = PutFound(rows, block, base, start, size, suffix);
      if (end == 0) return rows;
      // The line starts past its end, in the block of its line feed: a
      // record that runs on into a later block leaves none of its own there.
      if (block.at() != at) may_match = MayMatch(block, base, prefix, 0);
      may_match &= take_apart_detail::BitsFromTo(end - block.at(), kBlockSize);
    }
    if (block.at() + kBlockSize >= size) return rows;
    const uint64_t carry = block.line_ends >> 63;
    block.Next();
    may_match = MayMatch(block, base, prefix, carry);
  }
}

}  // namespace matching_rows_detail

template <class Blocks>
inline MatchingRows PutMatchingRowsBlocks(std::string_view stretch, const WantedField& wanted, std::string_view suffix,
                                          char* to) {
  if constexpr (scan_detail::kByteMasks<Blocks>) {
    if (!stretch.empty() && ShortLines<Blocks>(stretch)) {
      return matching_rows_detail::BlockWalk<Blocks>(stretch, wanted, suffix, to);
    }
  }
  return matching_rows_detail::RecordWalk<Blocks>(stretch, wanted, suffix, to);
}

}  // namespace msgfind
