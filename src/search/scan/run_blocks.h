// The blocks of a run of checked records (checked_run.h) as taking its
// records apart walks them (take_apart.h), each classified once, with the
// masks taking apart needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/scan/block_masks.h"

namespace msgfind::take_apart_detail {

// The block of a run that holds the byte being taken apart, with the masks
// taking apart needs, each block classified once.
template <class Blocks>
class RunBlocks {
 public:
  explicit RunBlocks(const char* base) : base_(base) {}

  // Moves to the block holding `record_start`: the current block, the next
  // one, or a new grid from there (also when it lies before the current
  // block, after a look past it).
  void MoveTo(size_t record_start) {
    if (loaded_ && record_start >= at_ && record_start < at_ + kBlockSize) return;
    if (loaded_ && record_start >= at_ && record_start < at_ + 2 * kBlockSize) return Next();
    at_ = record_start;
    quoted_carry_ = quote_carry_ = 0;  // a record starts outside quotes, after a LF
    loaded_ = true;
    Load();
  }
  void Next() {
    at_ += kBlockSize;
    Load();
  }

  size_t at() const { return at_; }  // the block's first byte, from the run's base
  uint64_t separators = 0;           // commas outside quotes
  uint64_t special = 0;              // inside quotes: a comma, CR or LF, or the second quote of a doubled pair
  uint64_t cr_inside = 0;            // CRs inside quotes
  uint64_t quotes = 0;               // every quote
  uint64_t line_ends = 0;            // LFs outside quotes: the ends of the records

 private:
  void Load() {
    const BlockMasks m = Blocks::Classify(base_ + at_, quoted_carry_);
    // A doubled quote is an opening quote right after a quote.
    const uint64_t after_quote = (m.quote << 1) | quote_carry_;
    quote_carry_ = m.quote >> 63;
    separators = m.comma & ~m.quoted;
    special = ((m.comma | m.cr | m.lf) | (m.quote & after_quote)) & m.quoted;
    cr_inside = m.cr & m.quoted;
    quotes = m.quote;
    line_ends = m.lf & ~m.quoted;
  }

  const char* base_;
  size_t at_ = 0;
  bool loaded_ = false;
  uint64_t quoted_carry_ = 0;  // the block before ended inside quotes
  uint64_t quote_carry_ = 0;   // the block before ended in a quote
};

}  // namespace msgfind::take_apart_detail
