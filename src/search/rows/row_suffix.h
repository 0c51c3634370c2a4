// What ends every row of a checked record, and the room the rows of a run
// of checked records take (checked_rows.h), with the piece they are copied
// in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "search/scan/block_masks.h"
#include "search/scan/checked_run.h"

namespace msgfind {

// The rows of checked records are copied in pieces of kRowPiece bytes, so a
// copy reads up to kRowPiece - 1 bytes past a field's end (within the
// kReadPast readable bytes past a checked record, block_masks.h) and writes
// as far past a row's end: every room rows are built in has that much
// slack past its last row (RowsRoom), and every piece copied from (a row's
// suffix) as many readable bytes past it.
inline constexpr size_t kRowPiece = 32;
static_assert(kRowPiece - 1 <= kReadPast, "a piece copied from a field stays within the bytes readable past it");

// What follows the fifth field in every row of one export: a comma, the
// found-in name in its result form (AppendResultField) and the line feed.
// Held with kRowPiece readable bytes after it, since it is copied in pieces.
class RowSuffix {
 public:
  explicit RowSuffix(std::string_view found_in);
  std::string_view bytes() const { return std::string_view(storage_.data(), size_); }

 private:
  std::string storage_;
  size_t size_;
};

// The most bytes the rows of `run` take, with the slack of the last piece:
// a row takes at most its record's bytes, less the line end, and the suffix.
size_t RowsRoom(const CheckedRun& run, std::string_view suffix);

}  // namespace msgfind
