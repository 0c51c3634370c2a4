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
#include <utility>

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

// The bytes a kernel with the classifier `Blocks` copies in one move: a
// block, where one register holds one (its `kMoveBytes`), else 16 bytes,
// which every instruction set moves at once. A fixed copy is written as
// such moves, not left to the compiler: where it guesses the code is
// seldom run, it makes a copy of a block a string instruction, many times
// slower.
template <class Blocks>
inline constexpr size_t kCopyPiece = [] {
  if constexpr (requires { Blocks::kMoveBytes; }) {
    return Blocks::kMoveBytes;
  } else {
    return size_t{16};
  }
}();

template <size_t kPiece, size_t... kIndex>
inline void CopyInPieces(char* to, const char* from, std::index_sequence<kIndex...>) {
  (std::memcpy(to + kIndex * kPiece, from + kIndex * kPiece, kPiece), ...);
}

// The `kBytes` bytes at `from`, at `to`, in moves of kPiece bytes.
template <size_t kPiece, size_t kBytes>
inline void CopyFixed(char* to, const char* from) {
  static_assert(kBytes % kPiece == 0);
  CopyInPieces<kPiece>(to, from, std::make_index_sequence<kBytes / kPiece>{});
}

// The `n` bytes at `from`, at `to`: as two blocks, in moves of kPiece
// bytes with no loop whose end the CPU guesses wrong as the sizes of
// fields vary, when they fit in them and the two blocks from `from` lie
// before `copy_end`; else as PutPieces. Writes as far past `to` as it
// reads past `from`.
template <size_t kPiece>
inline char* PutBytes(char* to, const char* from, size_t n, const char* copy_end) {
  if (n > 2 * kBlockSize || copy_end - from < static_cast<std::ptrdiff_t>(2 * kBlockSize)) {
    return PutPieces(to, from, n);
  }
  CopyFixed<kPiece, 2 * kBlockSize>(to, from);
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
// `walked`, from where the record's line end lies on. `copy_end`: how far
// from `base` fields may be read in pieces (PutBytes), as far as the bytes
// are readable and the room's slack past the rows lets them be written.
template <class Blocks>
inline PutRowEnd PutRowFrom(take_apart_detail::RunBlocks<Blocks>& block, const char* base, size_t begin, size_t limit,
                            const char* copy_end, std::string_view suffix, char* to) {
  using checked_rows_detail::PutBytes;
  using checked_rows_detail::PutPieces;
  constexpr size_t kPiece = checked_rows_detail::kCopyPiece<Blocks>;
  size_t walked;
  if (const std::optional<size_t> fields_end =
          take_apart_detail::UnquotedFieldsEnd(block, base, begin, limit, kSearchedFields)) {
    to = PutBytes<kPiece>(to, base + begin, *fields_end - begin, copy_end);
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
                     to = PutBytes<kPiece>(to, base + field_begin, end - field_begin, copy_end);
                   } else if (!needs_quotes) {
                     to = PutBytes<kPiece>(to, base + field_begin + 1, end - field_begin - 2, copy_end);
                   } else if (!holds_cr) {
                     // The quoted bytes as they stand.
                     to = PutBytes<kPiece>(to, base + field_begin, end - field_begin, copy_end);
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

// The row of one checked record whose span is known (PutRowFrom), in a
// room with kRowPiece bytes of slack (RowsRoom): its fields are copied in
// pieces from up to kRowPiece - 1 bytes past its end. A row is no longer
// than its record, less its line end, and a suffix of two bytes or more,
// so a copy that reads no further writes within the rows' room.
template <class Blocks>
inline char* PutRow(take_apart_detail::RunBlocks<Blocks>& block, const char* base, RecordSpan record,
                    std::string_view suffix, char* to) {
  const size_t end = size_t{record.begin} + record.size;
  return PutRowFrom(block, base, record.begin, end, base + end + kRowPiece - 1, suffix, to).to;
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
