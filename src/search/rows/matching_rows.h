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
// it takes a record at a time. Where records match as often as not, a
// stretch of unquoted five-field records is walked with no branch on the
// compare: each record is listed, and kept in the list only by a match.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
// `to` has MatchingRowsRoom bytes. A record the stretch does not end is not
// its own. Its two forms find the same rows: one for stretches whose
// records likely match as often as not (MixedShare), one for any other.

// The room past the rows' bytes and suffixes that put_matching_rows
// writes in: a short row's fields are copied as one block-size piece, and
// fields are read in pieces (PutBytes) up to kReadPast bytes past the
// stretch, so written as far past their rows.
inline constexpr size_t kMatchingRowsSlack = kBlockSize;
static_assert(kMatchingRowsSlack > kReadPast, "the slack holds what is copied from past the stretch");
static_assert(kMatchingRowsSlack >= kRowPiece, "the slack holds a row's last piece");

// The room put_matching_rows needs for a stretch of `size` bytes that holds
// `matching` matching records: the rows take at most their records' bytes
// and a suffix each.
inline size_t MatchingRowsRoom(size_t size, size_t matching, std::string_view suffix) {
  return size + matching * suffix.size() + kMatchingRowsSlack;
}

namespace matching_rows_detail {

// The end of the record that starts at `start`, its line feed included,
// moving `block` on to the block that holds it; 0 when the stretch does not
// end it. `quoted`: whether a quote lies in it before its line feed.
template <class Blocks>
inline size_t RecordEndQuoted(take_apart_detail::RunBlocks<Blocks>& block, size_t start, size_t size, bool& quoted) {
  const uint64_t from_start = ~uint64_t{0} << (start - block.at());
  uint64_t ends = block.line_ends & from_start;
  uint64_t here = block.quotes & from_start;  // the quotes of the record in the block the walk is at
  uint64_t before = 0;                        // in the blocks before it
  while (ends == 0 && block.at() + kBlockSize < size) {
    before |= here;
    block.Next();
    ends = block.line_ends;
    here = block.quotes;
  }
  quoted = (before | (here & ((ends & (0 - ends)) - 1))) != 0;
  const size_t end = block.at() + static_cast<size_t>(std::countr_zero(ends)) + 1;
  return ends != 0 && end <= size ? end : 0;
}

// RecordEndQuoted where the quotes do not matter: once folded in, their
// masks are never worked out.
template <class Blocks>
inline size_t RecordEnd(take_apart_detail::RunBlocks<Blocks>& block, size_t start, size_t size) {
  bool quoted = false;
  return RecordEndQuoted(block, start, size, quoted);
}

// Counts the matching record from `start` to `end`, whose row is put.
inline size_t Counted(MatchingRows& rows, size_t start, size_t end) {
  if (rows.count++ == 0) rows.first = start;
  rows.last_end = end;
  return end;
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
  const PutRowEnd row = PutRowFrom(block, base, start, size, base + size + kReadPast, suffix, rows.end);
  const size_t end = row.walked < size ? RecordEnd(block, row.walked, size) : 0;
  if (end == 0) return 0;
  rows.end = row.to;
  return Counted(rows, start, end);
}

// Whether the stretch's first record has five fields and no quote: then
// every record has five fields, and most are likely unquoted too.
template <class Blocks>
inline bool FirstRecordPlain(const char* base, size_t size) {
  take_apart_detail::RunBlocks<Blocks> block(base);
  block.MoveTo(0);
  size_t commas = 0;
  for (;;) {
    const uint64_t before_end = (block.line_ends & (0 - block.line_ends)) - 1;  // all ones when it has none
    if ((block.quotes & before_end) != 0) return false;
    commas += static_cast<size_t>(std::popcount(block.separators & before_end));
    if (block.line_ends != 0 || block.at() + kBlockSize >= size) return commas + 1 == kSearchedFields;
    block.Next();
  }
}

// Puts the row of the unquoted record from `start` to `end`, the wanted
// one: its bytes up to its line end, and the suffix.
template <class Blocks>
inline size_t PutUnquoted(MatchingRows& rows, const char* base, size_t start, size_t end, const char* copy_end,
                          std::string_view suffix) {
  const size_t fields_end = take_apart_detail::BeforeCr(base, start, end - 1);
  rows.end = checked_rows_detail::PutBytes<checked_rows_detail::kCopyPiece<Blocks>>(rows.end, base + start,
                                                                                    fields_end - start, copy_end);
  rows.end = checked_rows_detail::PutPieces(rows.end, suffix.data(), suffix.size());
  return Counted(rows, start, end);
}

// The unquoted matching records a listing walk has found and not yet put,
// by their starts and ends.
class ListedRecords {
 public:
  static constexpr size_t kMax = 32;
  // Lists the record from `start` to `end` when it matches, with no branch:
  // else the next record is written over it. Returns whether the list is full.
  bool List(size_t start, size_t end, bool matches) {
    record_[count_] = {start, end};
    count_ += matches ? 1 : 0;
    return count_ == kMax;
  }
  // Puts the rows of the records listed, in order, and empties the list.
  template <class Blocks>
  void Put(MatchingRows& rows, const char* base, const char* copy_end, std::string_view suffix) {
    for (size_t i = 0; i < count_; ++i) {
      PutUnquoted<Blocks>(rows, base, record_[i].start, record_[i].end, copy_end, suffix);
    }
    count_ = 0;
  }

 private:
  struct Span {
    size_t start, end;
  };
  Span record_[kMax + 1];  // and one past the last listed, written over
  size_t count_ = 0;
};

// The walk of a plain stretch (RecordWalk) whose records likely match as
// often as not, with a classifier that gives a byte's mask in a block: a
// block at a time, where from the record the walk is at no quote lies in
// the block, every line feed in it ends a record, and each record is
// listed as RecordWalk lists it, with no cursor. A record with a quote is
// taken from its start with a cursor of its own, as RecordWalk takes it,
// and the walk goes on from its end.
template <class Blocks>
inline MatchingRows ListingBlockWalk(std::string_view stretch, const WantedField& wanted, std::string_view suffix,
                                     char* to) {
  const char* const base = stretch.data();
  const size_t size = stretch.size();
  const char* const copy_end = base + size + kReadPast;  // the stretch's readable end
  take_apart_detail::RunBlocks<Blocks> other(base);      // the blocks of a record with a quote
  MatchingRows rows{to};
  ListedRecords listed;
  size_t start = 0;  // the record the walk is at
  for (size_t at = 0; at < size;) {
    const char* const block = base + at;
    const uint64_t from_start = ~uint64_t{0} << (start > at ? start - at : 0);
    if ((Blocks::Equal(block, '"') & from_start) != 0) [[unlikely]] {
      listed.template Put<Blocks>(rows, base, copy_end, suffix);  // the rows before this record's
      other.MoveTo(start);
      bool quoted = true;
      const size_t end = RecordEndQuoted(other, start, size, quoted);
      if (end == 0) return rows;
      if (FirstFieldIs(wanted, base + start, size - start)) {
        if (!quoted && base[start] != '\n' && base[start] != '\r') {
          PutUnquoted<Blocks>(rows, base, start, end, copy_end, suffix);
        } else {
          other.MoveTo(start);
          if (PutFound(rows, other, base, start, size, suffix) == 0) return rows;
        }
      }
      at = start = end;
      continue;
    }
    for (uint64_t ends = Blocks::Equal(block, '\n') & from_start; ends != 0; ends &= ends - 1) {
      const size_t end = at + static_cast<size_t>(std::countr_zero(ends)) + 1;
      if (end > size) break;  // past the stretch
      // A record starts with a LF or a CR outside quotes only on an empty line.
      if (base[start] != '\n' && base[start] != '\r' &&
          listed.List(start, end, FirstFieldIsFlat(wanted, base + start, end - start))) {
        listed.template Put<Blocks>(rows, base, copy_end, suffix);
      }
      start = end;
    }
    at += kBlockSize;
  }
  listed.template Put<Blocks>(rows, base, copy_end, suffix);
  return rows;
}

// One step a record: its first field compared at its start, then on to
// its line feed. Where the stretch's records have five fields and the
// first is unquoted (plain), every record's line feed is found first, and
// an unquoted matching record's row is its bytes up to its line end,
// copied then; any other matching record is built by PutFound, from a
// cursor of its own.
//
// Where a plain stretch's records likely match as often as not
// (kMixedShare), a branch on the compare would be guessed wrong at every
// second record: every unquoted record is listed instead, and kept in the
// list only by a match, and the rows of the list are put a few dozen at a
// time, in order, before any other record's.
template <class Blocks, bool kMixedShare>
inline MatchingRows RecordWalk(std::string_view stretch, const WantedField& wanted, std::string_view suffix, char* to) {
  const char* const base = stretch.data();
  const size_t size = stretch.size();
  take_apart_detail::RunBlocks<Blocks> block(base);
  take_apart_detail::RunBlocks<Blocks> other(base);
  const bool plain = size != 0 && FirstRecordPlain<Blocks>(base, size);
  if constexpr (kMixedShare && scan_detail::kByteMasks<Blocks>) {
    if (plain) return ListingBlockWalk<Blocks>(stretch, wanted, suffix, to);
  }
  const char* const copy_end = base + size + kReadPast;  // the stretch's readable end
  MatchingRows rows{to};
  [[maybe_unused]] ListedRecords listed;
  for (size_t start = 0; start < size;) {
    block.MoveTo(start);
    if (plain) {
      // The record's end first, whether it matches or not: one loop finds
      // every record's line feed, and the compare is the one branch that
      // tells matching records from the others.
      bool quoted = true;
      const size_t end = RecordEndQuoted(block, start, size, quoted);
      if (end == 0) break;
      // A record starts with a CR outside quotes only on an empty line.
      const auto unquoted = [&] { return !quoted && base[start] != '\n' && base[start] != '\r'; };
      if constexpr (kMixedShare) {
        if (unquoted()) [[likely]] {
          if (listed.List(start, end, FirstFieldIsFlat(wanted, base + start, end - start))) {
            listed.template Put<Blocks>(rows, base, copy_end, suffix);
          }
          start = end;
          continue;
        }
        listed.template Put<Blocks>(rows, base, copy_end, suffix);
      }
      if (!FirstFieldIs(wanted, base + start, size - start)) {
        start = end;
        continue;
      }
      if (unquoted()) {
        start = PutUnquoted<Blocks>(rows, base, start, end, copy_end, suffix);
        continue;
      }
      other.MoveTo(start);
      start = PutFound(rows, other, base, start, size, suffix);
      if (start == 0) break;
      continue;
    }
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
  if constexpr (kMixedShare) listed.template Put<Blocks>(rows, base, copy_end, suffix);
  return rows;
}

// The masks of the block a walk of whole blocks is at and of the block
// after it, each block classified once: a record of under kBlockSize bytes
// that starts in the first ends in one of the two, and each of its masks,
// from its start on, is one word.
template <class Blocks>
class BlockPair {
 public:
  BlockPair(const char* base, size_t size) : base_(base), size_(size), cursor_(base) { Regrid(0); }

  // A new grid at `record_start`, which is outside quotes.
  void Regrid(size_t record_start) {
    cursor_ = take_apart_detail::RunBlocks<Blocks>(base_);
    cursor_.MoveTo(record_start);
    first_ = Masks::Of(cursor_);
    TakeSecond();
  }
  // On to the second block, which the stretch holds.
  void Next() {
    first_ = second_;
    TakeSecond();
  }

  size_t at() const { return at_; }  // the first block's first byte, from the stretch's start
  uint64_t line_ends() const { return first_.line_ends; }
  // The masks from bit `s` of the first block on, 64 bits of the two.
  uint64_t LineEndsFrom(size_t s) const { return From(first_.line_ends, second_.line_ends, s); }
  uint64_t SeparatorsFrom(size_t s) const { return From(first_.separators, second_.separators, s); }
  uint64_t QuotesFrom(size_t s) const { return From(first_.quotes, second_.quotes, s); }

  // The line starts of the first block where the wanted value's first bytes
  // are (fast_scan.h's MayBegin). `carry`: the block's first byte starts a
  // line.
  uint64_t MayMatch(const scan_detail::Prefix& prefix, uint64_t carry) const {
    return ((first_.line_ends << 1) | carry) & scan_detail::MayBegin<Blocks>(prefix, base_ + at_, first_.quotes);
  }

 private:
  struct Masks {
    uint64_t line_ends = 0, separators = 0, quotes = 0;
    static Masks Of(const take_apart_detail::RunBlocks<Blocks>& block) {
      return {block.line_ends, block.separators, block.quotes};
    }
  };
  static uint64_t From(uint64_t first, uint64_t second, size_t s) {
    return (first >> s) | ((second << 1) << (kBlockSize - 1 - s));
  }
  // The cursor is at the first block: the second is classified, unless
  // the stretch ends before it.
  void TakeSecond() {
    at_ = cursor_.at();
    if (at_ + kBlockSize < size_) {
      cursor_.Next();
      second_ = Masks::Of(cursor_);
    } else {
      second_ = Masks{};
    }
  }

  const char* base_;
  size_t size_;
  take_apart_detail::RunBlocks<Blocks> cursor_;  // at the second block, or the first when there is none
  size_t at_ = 0;
  Masks first_, second_;
};

// Puts the row of the wanted record that starts at bit `s` of the pair's
// first block when the pair's masks give it at once: its line end lies
// under kBlockSize bytes from its start and in the stretch, and its first
// five fields are unquoted (a record of fewer fields, or an empty line, is
// left to PutFound). Returns its end, its line feed included; 0 when it is
// not such a record, and nothing is put then.
template <class Blocks>
inline size_t PutShortRow(MatchingRows& rows, const BlockPair<Blocks>& pair, const char* base, size_t s, size_t size,
                          std::string_view suffix) {
  const size_t start = pair.at() + s;
  const uint64_t ends = pair.LineEndsFrom(s);
  const size_t line_end = static_cast<size_t>(std::countr_zero(ends));  // from the start
  if (ends == 0 || start + line_end >= size) return 0;
  uint64_t commas = pair.SeparatorsFrom(s) & ((ends & (0 - ends)) - 1);
  if (static_cast<size_t>(std::popcount(commas)) < kSearchedFields - 1) return 0;
  for (size_t i = 1; i < kSearchedFields; ++i) commas &= commas - 1;  // on to the comma after the fifth field
  const size_t fields_end = commas != 0 ? static_cast<size_t>(std::countr_zero(commas))
                                        : take_apart_detail::BeforeCr(base, start, start + line_end) - start;
  if ((pair.QuotesFrom(s) & take_apart_detail::BitsFromTo(0, fields_end)) != 0) return 0;
  // A block's bytes from its start are readable: its line end lies among
  // them, and kReadPast bytes past it.
  checked_rows_detail::CopyFixed<checked_rows_detail::kCopyPiece<Blocks>, kBlockSize>(rows.end, base + start);
  rows.end = checked_rows_detail::PutPieces(rows.end + fields_end, suffix.data(), suffix.size());
  return Counted(rows, start, start + line_end + 1);
}

// A block at a time, for short lines and a classifier that gives a byte's
// mask in a block: the walk stops only at the line starts where the record
// may be the wanted one, and the records between cost nothing. A short
// unquoted record's row is built from the pair's masks (PutShortRow); any
// other from a cursor of its own (PutFound).
template <class Blocks>
inline MatchingRows BlockWalk(std::string_view stretch, const WantedField& wanted, std::string_view suffix, char* to) {
  const char* const base = stretch.data();
  const size_t size = stretch.size();
  const scan_detail::Prefix prefix(wanted.bytes);
  MatchingRows rows{to};
  BlockPair<Blocks> pair(base, size);
  take_apart_detail::RunBlocks<Blocks> other(base);  // the blocks of the records PutShortRow leaves
  uint64_t may_match = pair.MayMatch(prefix, 1);     // the stretch starts a record
  for (;;) {
    while (may_match != 0) {
      const size_t s = static_cast<size_t>(std::countr_zero(may_match));
      const size_t start = pair.at() + s;
      if (start >= size) return rows;
      if (!FirstFieldIs(wanted, base + start, size - start)) {
        may_match &= may_match - 1;
        continue;
      }
      size_t end = PutShortRow(rows, pair, base, s, size, suffix);
      if (end == 0) {
        other.MoveTo(start);
        end = PutFound(rows, other, base, start, size, suffix);
      }
      if (end == 0 || end >= size) return rows;
      // On to the line starts past its end: in the first block, in the
      // second (the stretch holds it, as it holds `end`), or further on.
      const size_t past = end - pair.at();
      if (past < kBlockSize) {
        may_match &= take_apart_detail::BitsFromTo(past, kBlockSize);
      } else if (past < 2 * kBlockSize) {
        const uint64_t carry = pair.line_ends() >> 63;
        pair.Next();
        may_match = pair.MayMatch(prefix, carry) & take_apart_detail::BitsFromTo(past - kBlockSize, kBlockSize);
      } else {
        pair.Regrid(end);
        may_match = pair.MayMatch(prefix, 1);
      }
    }
    if (pair.at() + kBlockSize >= size) return rows;
    const uint64_t carry = pair.line_ends() >> 63;
    pair.Next();
    may_match = pair.MayMatch(prefix, carry);
  }
}

}  // namespace matching_rows_detail

template <class Blocks, bool kMixedShare>
inline MatchingRows PutMatchingRowsBlocks(std::string_view stretch, const WantedField& wanted, std::string_view suffix,
                                          char* to) {
  if constexpr (scan_detail::kByteMasks<Blocks>) {
    if (!stretch.empty() && ShortLines<Blocks>(stretch)) {
      return matching_rows_detail::BlockWalk<Blocks>(stretch, wanted, suffix, to);
    }
  }
  return matching_rows_detail::RecordWalk<Blocks, kMixedShare>(stretch, wanted, suffix, to);
}

}  // namespace msgfind
