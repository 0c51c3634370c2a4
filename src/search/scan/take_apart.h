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

// A record's line end not found yet: it goes on into a later block.
inline constexpr size_t kGoesOn = SIZE_MAX;

// The bits from `lo` on of the block `block` is at that lie in a record
// before its line end, none at or past `limit`: the record's bytes run on
// to its first LF outside quotes. `line_end` is set to that LF's place, or
// to `limit` when the record reaches it first; it is left kGoesOn when the
// record goes on into the next block.
template <class Blocks>
inline uint64_t RecordBits(const RunBlocks<Blocks>& block, size_t lo, size_t limit, size_t& line_end) {
  const size_t at = block.at();
  const uint64_t ahead = BitsFromTo(lo, limit - at);
  const uint64_t ends = block.line_ends & ahead;
  if (ends != 0) {
    line_end = at + static_cast<size_t>(std::countr_zero(ends));
    return ahead & ((ends & (0 - ends)) - 1);
  }
  if (limit - at <= kBlockSize) line_end = limit;
  return ahead;
}

// Where a record's last field ends, before its line end's CR if it has one.
inline size_t BeforeCr(const char* base, size_t begin, size_t line_end) {
  return line_end > begin && base[line_end - 1] == '\r' ? line_end - 1 : line_end;
}

// What TakeApartFields gave.
struct FieldsTaken {
  size_t count;  // the fields, up to the most asked for
  size_t end;    // where the last of them ends
};

// Takes apart the first `max_fields` fields of the record that starts at
// `begin`, from the run's base, its line end found as its fields are, none
// of it at or past `limit`: `field(begin, end, needs_quotes, holds_cr)` for
// each, its bytes with its quotes if it has them; `needs_quotes`: quoted,
// and its value holds a byte the result line quotes (rows/result_line.h);
// `holds_cr`: quoted and holds a CR.
template <class Blocks, class Field>
inline FieldsTaken TakeApartFields(RunBlocks<Blocks>& block, const char* base, size_t begin, size_t limit,
                                   size_t max_fields, Field&& field) {
  block.MoveTo(begin);
  size_t count = 0;
  size_t line_end = kGoesOn;
  uint64_t needs = 0;  // the field so far: a doubled quote, or a comma, CR or LF inside quotes
  uint64_t crs = 0;    // the field so far: a CR inside quotes
  for (size_t lo = begin - block.at();; lo = 0) {
    const size_t at = block.at();
    const uint64_t in_record = RecordBits(block, lo, limit, line_end);
    const uint64_t special = block.special & in_record;
    const uint64_t cr_inside = block.cr_inside & in_record;
    uint64_t rest = in_record;  // the bits of the block no field has been given yet
    for (uint64_t commas = block.separators & in_record; commas != 0; commas &= commas - 1) {
      const uint64_t through = rest & (commas ^ (commas - 1));  // on to the lowest comma, included
      const size_t comma = at + static_cast<size_t>(std::countr_zero(commas));
      field(begin, comma, (needs | (special & through)) != 0, (crs | (cr_inside & through)) != 0);
      if (++count == max_fields) return {count, comma};
      begin = comma + 1;
      needs = crs = 0;
      rest &= ~through;
    }
    needs |= special & rest;
    crs |= cr_inside & rest;
    if (line_end != kGoesOn) break;
    // The blocks wholly inside one field, as a long message's are: no
    // separator and no line end, and nothing past `limit`.
    for (block.Next(); block.at() + kBlockSize < limit && (block.separators | block.line_ends) == 0; block.Next()) {
      needs |= block.special;
      crs |= block.cr_inside;
    }
  }
  const size_t end = BeforeCr(base, begin, line_end);
  field(begin, end, needs != 0, crs != 0);
  return {count + 1, end};
}

// TakeApartFields on a record of the run whose span is known.
template <class Blocks, class Field>
inline size_t TakeApartRecord(RunBlocks<Blocks>& block, const char* base, RecordSpan record, size_t max_fields,
                              Field&& field) {
  return TakeApartFields(block, base, record.begin, size_t{record.begin} + record.size, max_fields, field).count;
}

// Where the first `max_fields` fields of the record that starts at `begin`
// end, from the run's base, when none of them is quoted: they are then the
// record's bytes up to there, joined by their commas as a row joins them.
// Nothing when one is quoted, and for a record with fewer fields. Counts
// commas a block at a time, with no step per field; the record's line end
// is found as in TakeApartFields.
template <class Blocks>
inline std::optional<size_t> UnquotedFieldsEnd(RunBlocks<Blocks>& block, const char* base, size_t begin, size_t limit,
                                               size_t max_fields) {
  if (base[begin] == '"') return std::nullopt;
  block.MoveTo(begin);
  size_t line_end = kGoesOn;
  size_t left = max_fields - 1;  // the commas before the last field
  for (size_t lo = begin - block.at();; lo = 0) {
    const size_t at = block.at();
    const uint64_t in_record = RecordBits(block, lo, limit, line_end);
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
    if (line_end != kGoesOn) {
      // The last field ends at the line end.
      if (left != 0) return std::nullopt;
      return BeforeCr(base, begin, line_end);
    }
    block.Next();
  }
}

}  // namespace take_apart_detail

}  // namespace msgfind
