// Records the fast scanner has checked, taken apart from their raw bytes.
// Every rule of the dialect holds in such a record, so each field is either
// unquoted (no '"', CR, LF or comma in it) or quoted, running to the lone
// '"' that closes it, and the record ends in LF or CRLF outside quotes. Its
// fields and its result line then need no state machine: the fields end at
// the commas outside quotes, found 64 bytes at a time from the same masks
// the scanner uses, and a quoted field's bytes, quotes included, are already
// its quoted result form once CRLF is made LF.
//
// Records are taken apart a run at a time: the checked records of one
// stretch of bytes, in order. Each block of the stretch that holds a byte of
// one of them is classified once, however many records it holds, on a grid
// that starts at the first record and starts again at a record that lies
// past the next block (a record start is always outside quotes), so the
// records between them cost nothing.
//
// The functions here read up to kReadPast bytes past a record's end, as the
// scanner does within its buffer: the caller keeps them readable.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "search/scan/checked_run.h"
#include "search/scan/record_span.h"
#include "search/scan/run_blocks.h"

namespace msgfind {

// A quoted field's bytes with every CRLF made LF, written at `to`; returns
// their end.
char* PutLfOnly(char* to, std::string_view bytes);

namespace take_apart_detail {

// Bits lo to hi - 1 of a block, 0 <= lo <= kBlockSize, lo <= hi.
inline uint64_t BitsFromTo(size_t lo, size_t hi) {
  const uint64_t below_hi = hi >= kBlockSize ? ~uint64_t{0} : (uint64_t{1} << hi) - 1;
  return lo >= kBlockSize ? 0 : below_hi & (~uint64_t{0} << lo);
}

// Takes apart the first `max_fields` fields of one record of the run:
// `field(begin, end, needs_quotes, holds_cr)` for each, from the run's base,
// its bytes with its quotes if it has them; `needs_quotes`: quoted, and its
// value holds a byte the result line quotes (rows/result_line.h);
// `holds_cr`: quoted and holds a CR. Returns how many fields it has, up to `max_fields`.
template <class Blocks, class Field>
inline size_t TakeApartRecord(RunBlocks<Blocks>& block, const char* base, RecordSpan record, size_t max_fields,
                              Field&& field) {
  // The line end lies outside quotes: a LF, and a CR before it.
  size_t end = record.begin + record.size;
  if (end > record.begin && base[end - 1] == '\n') --end;
  if (end > record.begin && base[end - 1] == '\r') --end;

  block.MoveTo(record.begin);
  size_t count = 0;
  size_t begin = record.begin;  // where the field being taken apart begins
  uint64_t needs = 0;           // the field so far: a doubled quote, or a comma, CR or LF inside quotes
  uint64_t crs = 0;             // the field so far: a CR inside quotes
  for (size_t lo = record.begin - block.at();; lo = 0) {
    const size_t at = block.at();
    const uint64_t in_record = BitsFromTo(lo, end - at);
    const uint64_t special = block.special & in_record;
    const uint64_t cr_inside = block.cr_inside & in_record;
    uint64_t rest = in_record;  // the bits of the block no field has been given yet
    for (uint64_t commas = block.separators & in_record; commas != 0; commas &= commas - 1) {
      const uint64_t through = rest & (commas ^ (commas - 1));  // on to the lowest comma, included
      const size_t comma = at + static_cast<size_t>(std::countr_zero(commas));
      field(begin, comma, (needs | (special & through)) != 0, (crs | (cr_inside & through)) != 0);
      if (++count == max_fields) return count;
      begin = comma + 1;
      needs = crs = 0;
      rest &= ~through;
    }
    needs |= special & rest;
    crs |= cr_inside & rest;
    if (end - at <= kBlockSize) break;
    block.Next();
  }
  field(begin, end, needs != 0, crs != 0);
  return count + 1;
}

// Where the first `max_fields` fields of `record` end, from the run's base,
// when none of them is quoted: they are then the record's bytes up to
// there, joined by their commas as a row joins them. Nothing when one is
// quoted, and for a record with fewer fields. Counts commas a block at a
// time, with no step per field.
template <class Blocks>
inline std::optional<size_t> UnquotedFieldsEnd(RunBlocks<Blocks>& block, const char* base, RecordSpan record,
                                               size_t max_fields) {
  if (base[record.begin] == '"') return std::nullopt;
  block.MoveTo(record.begin);
  const size_t lf = record.begin + record.size - 1;
  size_t left = max_fields - 1;  // the commas before the last field
  for (size_t lo = record.begin - block.at();; lo = 0) {
    const size_t at = block.at();
    const uint64_t in_record = BitsFromTo(lo, lf - at);
    uint64_t commas = block.separators & in_record;
    const size_t here = static_cast<size_t>(std::popcount(commas));
    if (here > left) {
      for (size_t i = 0; i < left; ++i) commas &= commas - 1;  // on to the comma that ends the last field
      const size_t fields_end = at + static_cast<size_t>(std::countr_zero(commas));
      if ((block.quotes & BitsFromTo(lo, fields_end - at)) != 0) return std::nullopt;
      return fields_end;
    }
    if ((block.quotes & in_record) != 0) return std::nullopt;
    left -= here;
    if (lf - at < kBlockSize) {
      // The last field ends at the line end.
      if (left != 0) return std::nullopt;
      return lf > record.begin && base[lf - 1] == '\r' ? lf - 1 : lf;
    }
    block.Next();
  }
}

}  // namespace take_apart_detail

}  // namespace msgfind
