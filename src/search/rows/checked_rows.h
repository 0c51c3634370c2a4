// The rows of records the scanner checked, built from their bytes a run at a
// time (take_apart.h) by the quoting rule of result_line.h: a field that
// needs no quotes is copied as it stands, a quoted one that needs them is
// its bytes with their quotes once CRLF is made LF, and a quoted one that
// does not loses its quotes. A record whose first five fields are all
// unquoted is copied whole up to the end of the fifth, commas included.
//
// Bytes are copied kRowPiece at a time (row_suffix.h): a piece writes past
// the row's end into the next row or the room's slack.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "search/rows/result_line.h"
#include "search/rows/row_suffix.h"
#include "search/scan/checked_run.h"
#include "search/scan/take_apart.h"

namespace msgfind {

namespace checked_rows_detail {

inline char* PutPieces(char* to, const char* from, size_t n) {
  for (size_t i = 0; i < n; i += kRowPiece) std::memcpy(to + i, from + i, kRowPiece);
  return to + n;
}

// A quoted field that holds a CR, in quotes with every CRLF made LF.
char* PutQuotedLfOnly(char* to, std::string_view bytes);

}  // namespace checked_rows_detail

// What PutRowFrom gave.
struct PutRowEnd {
  char* to;       // the row's end
  size_t walked;  // the last byte of the record the walk reached, in the block it is at
};

// The row of the checked record that starts at `begin`, its first five
// fields in their result form followed by `suffix` (RowSuffix::bytes), at
// `to`, none of it at or past `limit`. `block` is the run's block cursor,
// at or before the record's first block; it is left at the block of
// `walked`, from where the record's line end lies on.
template <class Blocks>
inline PutRowEnd PutRowFrom(take_apart_detail::RunBlocks<Blocks>& block, const char* base, size_t begin, size_t limit,
                            std::string_view suffix, char* to) {
  using checked_rows_detail::PutPieces;
  size_t walked;
  if (const std::optional<size_t> fields_end =
          take_apart_detail::UnquotedFieldsEnd(block, base, begin, limit, kSearchedFields)) {
    to = PutPieces(to, base + begin, *fields_end - begin);
    walked = *fields_end;
  } else {
    bool first = true;
    walked = take_apart_detail::TakeApartFields(
                 block, base, begin, limit, kSearchedFields,
                 [&](size_t field_begin, size_t end, bool needs_quotes, bool holds_cr) {
                   if (!first) *to++ = ',';
                   first = false;
                   const bool quoted = field_begin != end && base[field_begin] == '"';
                   if (!quoted) {
                     to = PutPieces(to, base + field_begin, end - field_begin);
                   } else if (!needs_quotes) {
                     to = PutPieces(to, base + field_begin + 1, end - field_begin - 2);
                   } else if (!holds_cr) {
                     to = PutPieces(to, base + field_begin, end - field_begin);  // the quoted bytes as they stand
                   } else {
                     to = checked_rows_detail::PutQuotedLfOnly(
                         to, std::string_view(base + field_begin + 1, end - field_begin - 2));
                   }
                 })
                 .end;
  }
  // A last field that ends before its line end's CR may end in the block
  // before the one of its LF.
  return {PutPieces(to, suffix.data(), suffix.size()), std::max(walked, block.at())};
}

// The row of one checked record whose span is known (PutRowFrom).
template <class Blocks>
inline char* PutRow(take_apart_detail::RunBlocks<Blocks>& block, const char* base, RecordSpan record,
                    std::string_view suffix, char* to) {
  return PutRowFrom(block, base, record.begin, size_t{record.begin} + record.size, suffix, to).to;
}

// A kernel's put_rows (kernels/kernels.h): writes the row of each record of
// `run` (PutRow) at `to`, which has RowsRoom bytes. Returns the end of the
// last row.
template <class Blocks>
inline char* PutRowsBlocks(const CheckedRun& run, std::string_view suffix, char* to) {
  take_apart_detail::RunBlocks<Blocks> block(run.base);
  for (const RecordSpan& record : run.records) to = PutRow(block, run.base, record, suffix, to);
  return to;
}

}  // namespace msgfind
