// Records the fast scanner has checked, taken apart from their raw bytes.
// Every rule of the dialect holds in such a record, so each field is either
// unquoted (no '"', CR, LF or comma in it) or quoted, running to the lone
// '"' that closes it, and the record ends in LF or CRLF outside quotes. Its
// fields and its result line then need no state machine: the fields end at
// the commas outside quotes, found 64 bytes at a time from the same masks
// the scanner uses, and a quoted field's bytes, quotes included, are already
// its quoted result form once CRLF is made LF.
//
// The functions here read up to 63 bytes past a record's end, as the
// scanner does within its buffer: the caller keeps them readable.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "search/scan/block_masks.h"

namespace msgfind {

// Set whole by taking a record apart; no defaults, so an array of them costs nothing to make.
struct RawField {
  std::string_view bytes;  // unquoted: the field; quoted: the bytes between its quotes, as they stand
  bool quoted;             // the field begins with '"'
  bool needs_quotes;       // quoted, and its value holds a byte the result line quotes (result_line.h)
  bool holds_cr;           // quoted and holds a CR
};

// A record the scanner checked, whole with its line end.
struct CheckedRecord {
  std::string_view bytes;
  uint64_t offset;  // where it starts in the export
};

// The field's value as the exact reader reads it: "" made ", CRLF made LF.
std::string FieldValue(const RawField& field);

// Whether the first field of a checked record equals `wanted`, a value
// without '"', CR or LF.
bool FirstFieldEquals(std::string_view record, std::string_view wanted);

// The value of a quoted field's bytes with every CRLF made LF, appended to `out`.
void AppendLfOnly(std::string& out, std::string_view bytes);

namespace take_apart_detail {

// `needs_quotes` and `holds_cr` as TakeApartBlocks finds them.
inline RawField MakeField(const char* record, size_t begin, size_t end, bool needs_quotes, bool holds_cr) {
  if (begin == end || record[begin] != '"') return {std::string_view(record + begin, end - begin), false, false, false};
  return {std::string_view(record + begin + 1, end - begin - 2), true, needs_quotes, holds_cr};
}

}  // namespace take_apart_detail

// A kernel's take_apart (kernels.h): takes apart the first `max_fields`
// fields of a checked record (its line end included) into `fields` and
// returns how many it has, up to `max_fields`. The fields end at the
// commas outside quotes, and a quoted field needs quotes in its result form
// when its value holds a quote (a doubled one in its bytes), a comma, a CR
// or a LF: the four bytes the masks mark.
template <class Blocks>
inline size_t TakeApartBlocks(std::string_view record, RawField* fields, size_t max_fields) {
  const char* const p = record.data();
  // The line end lies outside quotes: a LF, and a CR before it.
  size_t end = record.size();
  if (end > 0 && p[end - 1] == '\n') --end;
  if (end > 0 && p[end - 1] == '\r') --end;

  size_t count = 0;
  size_t begin = 0;           // where the field being taken apart begins
  uint64_t needs = 0;         // the field so far: a doubled quote, or a comma, CR or LF inside quotes
  uint64_t crs = 0;           // the field so far: a CR inside quotes
  uint64_t quoted_carry = 0;  // a record starts outside quotes
  uint64_t quote_carry = 0;   // the block before ended in a quote
  for (size_t base = 0; base < end; base += 64) {
    const BlockMasks m = Blocks::Classify(p + base, quoted_carry);
    const uint64_t valid = end - base >= 64 ? ~uint64_t{0} : (uint64_t{1} << (end - base)) - 1;
    // A doubled quote is an opening quote right after a quote.
    const uint64_t after_quote = (m.quote << 1) | quote_carry;
    quote_carry = m.quote >> 63;
    const uint64_t special = (((m.comma | m.cr | m.lf) | (m.quote & after_quote)) & m.quoted) & valid;
    const uint64_t cr_inside = m.cr & m.quoted & valid;
    uint64_t rest = valid;  // the bits of the block no field has been given yet
    for (uint64_t commas = m.comma & ~m.quoted & valid; commas != 0; commas &= commas - 1) {
      const uint64_t through = rest & (commas ^ (commas - 1));  // on to the lowest comma, included
      const size_t comma = base + static_cast<size_t>(std::countr_zero(commas));
      fields[count++] = take_apart_detail::MakeField(p, begin, comma, (needs | (special & through)) != 0,
                                                     (crs | (cr_inside & through)) != 0);
      if (count == max_fields) return count;
      begin = comma + 1;
      needs = crs = 0;
      rest &= ~through;
    }
    needs |= special & rest;
    crs |= cr_inside & rest;
  }
  if (count < max_fields) fields[count++] = take_apart_detail::MakeField(p, begin, end, needs != 0, crs != 0);
  return count;
}

}  // namespace msgfind
