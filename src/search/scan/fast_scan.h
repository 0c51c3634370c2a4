// The fast scanner: checks an export 64 bytes at a time from the masks of
// block_masks.h, beside the exact reader and never instead of it, with the
// kernel of the CPU's instruction set (kernels/kernels.h).
//
// It starts at a record start, outside quotes, and for every block checks
// from the masks the rules the dialect puts on quotes:
//   - an opening quote follows a comma, a line end outside quotes, a
//     closing quote (the second of a doubled pair) or the scan's start;
//   - a closing quote is followed by a quote, a comma, a LF or a CR;
//   - a CR outside quotes is followed by a LF.
// The last rule turns away CR data outside quotes, which is valid but rare;
// the exact reader takes such bytes. With the rules holding, the masks see
// quoted fields exactly as the state machine does, so commas and line feeds
// outside quotes are the field and record ends. The scanner counts the
// fields of every record against the first record's, skips empty lines, and
// at every record end compares the first field with the wanted one, exactly:
// the records it lists match, for the caller to take their checked bytes
// apart a run at a time (take_apart.h); no other record is copied. The scan
// loop calls nothing: a call there would take the registers that hold the
// block's masks and the byte patterns.
//
// It stops at the last record start it has checked everything before, and
// says whether it stopped at something irregular (a broken rule or a wrong
// field count), because its list of matches is full, or only for want of
// bytes: the bytes of a record are checked only once its line feed is in
// the window. After an irregularity the exact reader reads on from that
// record start, and gives the records or the exact error with its line and
// column.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "search/scan/block_masks.h"
#include "search/scan/scan_function.h"

namespace msgfind {

namespace scan_detail {

inline uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
inline uint32_t Load4(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether the `k` bytes at `a` and `b` are the same, in words that may
// overlap; no call.
inline bool SameBytes(const char* a, const char* b, size_t k) {
  if (k >= 8) {
    for (size_t i = 0; i + 8 < k; i += 8) {
      if (Load8(a + i) != Load8(b + i)) return false;
    }
    return Load8(a + k - 8) == Load8(b + k - 8);
  }
  if (k >= 4) return Load4(a) == Load4(b) && Load4(a + k - 4) == Load4(b + k - 4);
  for (size_t i = 0; i < k; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace scan_detail

// Whether the first field of a checked record of `size` bytes at `record` is
// the wanted one. Quoted: '"', the wanted bytes, '"' and no second quote
// after it (a doubled quote would make the field longer). Unquoted: the
// wanted bytes and the field's end (a CR here is part of CRLF: the rules
// hold); an unquoted field never holds a comma. The first eight bytes are
// compared first: most records differ there.
inline bool FirstFieldIs(const WantedField& wanted, const char* record, size_t size) {
  const size_t k = wanted.bytes.size();
  const size_t quote = record[0] == '"' ? 1 : 0;
  if (size < k + 1 + quote) return false;
  const char* const field = record + quote;
  if (k >= 8 && scan_detail::Load8(field) != scan_detail::Load8(wanted.bytes.data())) return false;
  const char after = field[k];
  if (quote == 1 ? after != '"' || field[k + 1] == '"'
                 : (after != ',' && after != '\n' && after != '\r') || wanted.has_comma) {
    return false;
  }
  return scan_detail::SameBytes(field, wanted.bytes.data(), k);
}

// FirstFieldIs in the same steps whatever the record holds, for a wanted
// value held in words: where records are the user's as often as not (a
// direct message export), a branch on their first bytes is guessed wrong
// every second record. It reads the value's bytes and two more from the
// field, within the bytes readable past the record's line feed
// (block_masks.h), and needs no length: the wanted value holds no LF, so
// bytes that match it lie before the line feed, and the byte after them is
// the record's.
inline bool FirstFieldIsFlat(const WantedField& wanted, const char* record, size_t size) {
  if (wanted.words == 0) return FirstFieldIs(wanted, record, size);
  const size_t k = wanted.bytes.size();
  const bool quoted = record[0] == '"';
  const char* const field = record + (quoted ? 1 : 0);
  uint64_t differ = 0;
  for (size_t i = 0; i < wanted.words; ++i) {
    differ |= (scan_detail::Load8(field + 8 * i) ^ wanted.word[i]) & wanted.mask[i];
  }
  const char after = field[k];
  const bool unquoted_end = ((after == ',') | (after == '\n') | (after == '\r')) & !wanted.has_comma;
  const bool quoted_end = (after == '"') & (field[k + 1] != '"');
  return (differ == 0) & (quoted ? quoted_end : unquoted_end);
}

namespace scan_detail {

// A classifier with `Equal`, a byte's mask in a block: the first bytes of
// the wanted value can be compared at every line start of a block at once
// (MayBegin), and a window's line feeds counted (ShortLines).
template <class Blocks>
inline constexpr bool kByteMasks = requires(const char* block) {
  Blocks::Equal(block, 'x');
};

// The block path (pdep kernels): a classifier with byte masks and `Deposit`
// (pdep) lets the scanner check the field counts and the first fields of a
// whole block at once.
template <class Blocks>
inline constexpr bool kBlockPath = kByteMasks<Blocks>&& requires(uint64_t x) {
  Blocks::Deposit(x, x);
};

// Bit r for every rank r = 0, F, 2F, ... below 64 (F = `fields`): shifted
// left by the rank of a block's first line feed, the ranks among its
// separators of all its line feeds when every record has F fields.
inline uint64_t EveryFieldsRank(size_t fields) {
  uint64_t ranks = 0;
  for (size_t r = 0; fields != 0 && r < kBlockSize; r += fields) ranks |= uint64_t{1} << r;
  return ranks;
}

// The first bytes of the wanted value compared at every line start of a
// block. Four tell apart ids made more than a few hours apart.
struct Prefix {
  static constexpr size_t kMax = 4;
  explicit Prefix(std::string_view wanted) : size(std::min(wanted.size(), kMax)) {
    std::memcpy(bytes, wanted.data(), size);
  }
  char bytes[kMax] = {};
  size_t size;
};

// Bits 64 - n to 63: the positions whose next n bytes run past the block.
inline uint64_t LastBits(size_t n) { return ~(~uint64_t{0} >> n); }

// The positions of the block at `block` where the wanted value may begin,
// unquoted or after the quote at that position: where its first bytes are,
// or run past the block (kept, for the exact compare to tell).
template <class Blocks>
inline uint64_t MayBegin(const Prefix& prefix, const char* block, uint64_t quote) {
  uint64_t unquoted = ~uint64_t{0};
  uint64_t quoted = quote;
  for (size_t i = 0; i < Prefix::kMax; ++i) {
    if (i < prefix.size) {
      const uint64_t equal = Blocks::Equal(block, prefix.bytes[i]);
      unquoted &= (equal >> i) | LastBits(i);
      quoted &= (equal >> (i + 1)) | LastBits(i + 1);
    }
  }
  return unquoted | quoted;
}

// The scan loop's pieces, folded into it by the kernel's `flatten`: a call
// there would take the registers that hold the block's masks and the byte
// patterns.

// Where the scan stands between two blocks.
struct ScanPlace {
  size_t fields_per_record;
  uint64_t first_record_line;
  size_t record_start;  // offset of the current record's first byte
  uint64_t record_line;
  uint64_t commas;      // commas outside quotes so far in the current record
  uint64_t block_line;  // the line of the current block's first byte
};

// Where and why the scan stops, and the line of the record start there.
struct StopAt {
  ScanStop::Reason reason;
  size_t checked;
  size_t irregular_at;
  uint64_t line;
};

// A block's bytes outside quotes, and the dialect's rules on quotes checked
// on it: the bytes that break one.
struct BlockRules {
  uint64_t outside;
  uint64_t cr_outside;  // CRs outside quotes
  uint64_t broken;
};

// The rules that look one byte back, with the previous block's last byte's
// kind carried over.
class QuoteRules {
 public:
  inline BlockRules Check(const BlockMasks& m) {
    const uint64_t outside = ~m.quoted;
    // No quote or CR in the block, and none just before it: no rule can break.
    if ((m.quote | m.cr | after_closing_ | after_cr_) == 0) [[likely]] {
      after_structural_ = (m.comma | m.lf) >> 63;
      return {outside, 0, 0};
    }
    const uint64_t closing = m.quote & outside;
    const uint64_t opening = m.quote & m.quoted;
    // The byte before an opening quote is outside quotes, so it is a
    // separator or a closing quote exactly when it is a comma, LF or quote.
    const uint64_t structural = m.quote | m.comma | m.lf;
    // No CR in the block, and none just before it: the CR rule cannot break.
    if ((m.cr | after_cr_) == 0) {
      const uint64_t follows_structural = (structural << 1) | after_structural_;
      const uint64_t follows_closing = (closing << 1) | after_closing_;
      after_structural_ = structural >> 63;
      after_closing_ = closing >> 63;
      return {outside, 0, (opening & ~follows_structural) | (follows_closing & ~structural)};
    }
    const uint64_t cr_outside = m.cr & outside;
    const uint64_t follows_structural = (structural << 1) | after_structural_;
    const uint64_t follows_closing = (closing << 1) | after_closing_;
    const uint64_t follows_cr = (cr_outside << 1) | after_cr_;
    const uint64_t broken =
        (opening & ~follows_structural) | (follows_closing & ~(structural | m.cr)) | (follows_cr & ~m.lf);
    after_structural_ = structural >> 63;
    after_closing_ = closing >> 63;
    after_cr_ = cr_outside >> 63;
    return {outside, cr_outside, broken};
  }

  // Whether a closing quote or a CR ends the block before: a rule on the
  // next block's first byte.
  bool CarriesRule() const { return (after_closing_ | after_cr_) != 0; }
  // Blocks with no quote or CR taken without Check (TakePlainBlocks), the
  // separators of the last of them given: they leave only whether a
  // separator ends them.
  void TookPlain(uint64_t last_separators) { after_structural_ = last_separators >> 63; }

 private:
  uint64_t after_structural_ = 1;  // a quote, comma or LF, or the start
  uint64_t after_closing_ = 0;     // a closing quote
  uint64_t after_cr_ = 0;          // a CR outside quotes
};

// What the block path made of a block.
enum class BlockTaken { NotRegular, Checked, MatchesFull };

// The block path's own: the line feeds' ranks for the field count, the
// wanted value's first bytes, and the block at whose start the record open
// there is known not to be the wanted one (its first bytes differ), told by
// the block path on the block before; any other block's open record may be.
struct BlockPathState {
  BlockPathState(const WantedField& wanted, size_t fields)
      : every_fields_rank(EveryFieldsRank(fields)), prefix(wanted.bytes) {}
  uint64_t every_fields_rank;
  Prefix prefix;
  size_t open_not_wanted = 0;
};

// The records of the block at `base` that may be the wanted one, by their
// starts' bits in `maybe` (bit 0 for the record open at the block's start
// too), compared exactly and listed: `lf`, the block's line feeds outside
// quotes; `all_lf`, all of them, for the line of a stop; `record_start`,
// where the record open at the block's start starts, and `block_line`, the
// line of the block's first byte. Returns whether the list is full (`stop`).
inline bool ListMatches(const WantedField& wanted, const char* data, size_t base, uint64_t lf, uint64_t all_lf,
                        uint64_t maybe, size_t record_start, uint64_t block_line, ScanMatches& found, StopAt& stop) {
  for (; maybe != 0; maybe &= maybe - 1) {
    const int s = std::countr_zero(maybe);
    const uint64_t ends_after = lf & (~uint64_t{0} << s);
    if (ends_after == 0) break;  // the record open at the block's end
    const int e = std::countr_zero(ends_after);
    const size_t start = s == 0 ? record_start : base + static_cast<size_t>(s);
    const size_t end = base + static_cast<size_t>(e) + 1;
    // The record open since an earlier block may be an empty line whose CR
    // ended that block: no record.
    const bool empty_line = end - start == 2 && data[start] == '\r';
    if (!empty_line && FirstFieldIs(wanted, data + start, end - start)) [[unlikely]] {
      found.records[found.count++] = {static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)};
      if (found.count == ScanMatches::kMax) {
        const uint64_t line = block_line + static_cast<uint64_t>(std::popcount(all_lf & (~uint64_t{0} >> (63 - e))));
        stop = {ScanStop::Reason::MatchesFull, end, 0, line};
        return true;
      }
    }
  }
  return false;
}

// The block path on block `b`, when it is plainly regular (see
// ScanBlocksWith): its records checked at once, those that may be the
// wanted one compared exactly, and `place` moved past its last line feed.
template <class Blocks>
inline BlockTaken TakeRegularBlock(const WantedField& wanted, const char* data, size_t b, const BlockMasks& m,
                                   const BlockRules& rules, BlockPathState& path, ScanPlace& place, ScanMatches& found,
                                   StopAt& stop) {
  const size_t base = b * kBlockSize;
  // Blocks of one record end or none take the record loop: it has little
  // to do there.
  const uint64_t lf = m.lf & rules.outside;
  if ((lf & (lf - 1)) == 0 || place.fields_per_record == 0) return BlockTaken::NotRegular;
  const uint64_t line_starts = (lf << 1) | (place.record_start == base ? 1 : 0);
  const uint64_t separators = (m.comma | m.lf) & rules.outside;
  // Wraps past 63 when the open record already has too many fields: then no line feed may come.
  const uint64_t first_lf_rank = place.fields_per_record - 1 - place.commas;
  const uint64_t lf_ranks = first_lf_rank < kBlockSize ? path.every_fields_rank << first_lf_rank : 0;
  if ((rules.broken | rules.cr_outside | (lf & line_starts)) != 0 || Blocks::Deposit(lf_ranks, separators) != lf) {
    return BlockTaken::NotRegular;
  }
  // The records that may be the wanted one, by their starts' bits; bit 0
  // also for the record open since an earlier block, ended by the block's
  // first line feed.
  const uint64_t may_match = line_starts & MayBegin<Blocks>(path.prefix, data + base, m.quote);
  const uint64_t open_bit = place.record_start < base && path.open_not_wanted != b ? 1 : 0;
  if (ListMatches(wanted, data, base, lf, m.lf, may_match | open_bit, place.record_start, place.block_line, found,
                  stop)) {
    return BlockTaken::MatchesFull;
  }
  const uint64_t through_last = (std::bit_floor(lf) << 1) - 1;  // through the block's last line feed
  if ((may_match & ~through_last) == 0) path.open_not_wanted = b + 1;
  place.record_start = base + kBlockSize - static_cast<size_t>(std::countl_zero(lf));
  place.record_line = place.block_line + static_cast<uint64_t>(std::popcount(m.lf & through_last));
  place.commas = static_cast<uint64_t>(std::popcount(separators & ~through_last));
  place.block_line += static_cast<uint64_t>(std::popcount(m.lf));
  return BlockTaken::Checked;
}

// What TakePlainBlocks did: the block it stopped before, and whether the
// list of matches is full (`stop`).
struct PlainTaken {
  size_t next_block;
  bool full;
  uint64_t last_separators;  // of the last block it took, 0 when it took none
};

// The block path on the blocks from `b` on that hold no quote and no CR,
// the first of them with the masks `first`, entered outside quotes with no
// rule carried from the block before and the field count known: they need
// no quote rule and no prefix XOR, and all their line feeds are outside
// quotes. Each is taken as TakeRegularBlock takes it, with the scan's
// place held in registers, up to the first block that is not such a block
// or not plainly regular, or holds no line feed (a long record's), which
// it leaves as it found it, for the loop to take.
template <class Blocks>
inline PlainTaken TakePlainBlocks(const WantedField& wanted, const char* data, size_t b, size_t blocks,
                                  const BlockMasks& first, BlockPathState& path, ScanPlace& place, ScanMatches& found,
                                  StopAt& stop) {
  const size_t fields = place.fields_per_record;
  const uint64_t every_fields_rank = path.every_fields_rank;
  size_t record_start = place.record_start;
  uint64_t commas = place.commas;
  uint64_t block_line = place.block_line;
  bool open_may_match = record_start < b * kBlockSize && path.open_not_wanted != b;
  uint64_t last_separators = 0;
  uint64_t quote_or_cr = first.quote | first.cr;
  uint64_t comma = first.comma;
  uint64_t lf = first.lf;
  bool full = false;
  for (;;) {
    const size_t base = b * kBlockSize;
    const uint64_t line_starts = (lf << 1) | (record_start == base ? 1 : 0);
    const uint64_t separators = comma | lf;
    const uint64_t first_lf_rank = fields - 1 - commas;
    const uint64_t lf_ranks = first_lf_rank < kBlockSize ? every_fields_rank << first_lf_rank : 0;
    if ((quote_or_cr | (lf & line_starts)) != 0 || lf == 0 || Blocks::Deposit(lf_ranks, separators) != lf) break;
    const uint64_t may_match = line_starts & MayBegin<Blocks>(path.prefix, data + base, 0);
    const uint64_t maybe = may_match | (open_may_match ? 1 : 0);
    if (maybe != 0 && ListMatches(wanted, data, base, lf, lf, maybe, record_start, block_line, found, stop))
        [[unlikely]] {
      full = true;
      break;
    }
    const uint64_t through_last = (std::bit_floor(lf) << 1) - 1;
    open_may_match = (may_match & ~through_last) != 0;
    record_start = base + kBlockSize - static_cast<size_t>(std::countl_zero(lf));
    commas = static_cast<uint64_t>(std::popcount(comma & ~through_last));
    block_line += static_cast<uint64_t>(std::popcount(lf));
    last_separators = separators;
    if (++b == blocks) break;
    const char* const block = data + b * kBlockSize;
    quote_or_cr = Blocks::Equal(block, '"') | Blocks::Equal(block, '\r');
    comma = Blocks::Equal(block, ',');
    lf = Blocks::Equal(block, '\n');
  }
  if (last_separators != 0) {
    // Every line feed of the blocks taken is outside quotes: the record
    // open after the last of them starts on the next line.
    place.record_start = record_start;
    place.record_line = block_line;
    place.commas = commas;
    place.block_line = block_line;
    if (!open_may_match) path.open_not_wanted = b;
  }
  return {b, full, last_separators};
}

// The record loop on the block at `base`: one record end at a time, up to
// the first broken rule. Returns whether the scan stops in it (`stop`);
// the block path, when there is one, learns a first record's field count.
template <bool kBlockPath, bool kFlat>
inline bool CheckRecordEnds(const WantedField& wanted, const char* data, size_t base, const BlockMasks& m,
                            const BlockRules& rules, BlockPathState& path, ScanPlace& place, ScanMatches& found,
                            StopAt& stop) {
  // Records that end before the first broken rule are sound.
  const uint64_t before_broken = ~rules.broken & (rules.broken - 1);  // all ones when nothing is broken
  uint64_t ends = m.lf & rules.outside & before_broken;
  uint64_t block_commas = m.comma & rules.outside;
  uint64_t through_last = 0;  // the bits through the block's last record end so far
  // The line the current record starts on, counted only when needed.
  const auto start_line = [&] {
    return through_last == 0 ? place.record_line
                             : place.block_line + static_cast<uint64_t>(std::popcount(m.lf & through_last));
  };
  while (ends != 0) {
    const uint64_t through_j = ends ^ (ends - 1);  // bits 0 up to the lowest end, included
    place.commas += static_cast<uint64_t>(std::popcount(block_commas & through_j));
    block_commas &= ~through_j;
    const size_t end = base + static_cast<size_t>(std::countr_zero(ends)) + 1;
    const size_t size = end - place.record_start;
    const bool empty_line = size == 1 || (size == 2 && data[place.record_start] == '\r');
    if (!empty_line) {
      if (place.commas + 1 != place.fields_per_record) [[unlikely]] {
        if (place.fields_per_record != 0) {
          stop = {ScanStop::Reason::Irregular, place.record_start, end, start_line()};
          return true;
        }
        place.fields_per_record = place.commas + 1;
        place.first_record_line = start_line();
        if constexpr (kBlockPath) path.every_fields_rank = EveryFieldsRank(place.fields_per_record);
      }
      const RecordSpan record{static_cast<uint32_t>(place.record_start), static_cast<uint32_t>(size)};
      bool listed = false;
      if constexpr (kFlat) {
        // Listed with no branch on whether it matches: the entry past the
        // last is written, and kept only by a match.
        found.records[found.count] = record;
        found.count += FirstFieldIsFlat(wanted, data + record.begin, size) ? size_t{1} : size_t{0};
        listed = true;
      } else if (FirstFieldIs(wanted, data + record.begin, size)) [[unlikely]] {
        found.records[found.count++] = record;
        listed = true;
      }
      if (listed && found.count == ScanMatches::kMax) [[unlikely]] {
        stop = {ScanStop::Reason::MatchesFull, end, 0,
                place.block_line + static_cast<uint64_t>(std::popcount(m.lf & through_j))};
        return true;
      }
    }
    place.record_start = end;
    through_last = through_j;
    place.commas = 0;
    ends &= ends - 1;
  }
  place.record_line = start_line();
  if (rules.broken != 0) {
    stop = {ScanStop::Reason::Irregular, place.record_start,
            base + static_cast<size_t>(std::countr_zero(rules.broken)) + 1, place.record_line};
    return true;
  }
  place.commas += static_cast<uint64_t>(std::popcount(block_commas));
  place.block_line += static_cast<uint64_t>(std::popcount(m.lf));
  return false;
}

}  // namespace scan_detail

// The share of lines, one in so many, that the last scan found matching,
// from which the next scan's record loop compares first fields with
// FirstFieldIsFlat, up to all but that share: nearer none or all, a
// branch that is most often guessed right costs less. The two are loops of
// their own, so neither carries the other's registers.
inline constexpr size_t kDenseShare = 8;

// Whether `matching` of `lines` is a share between one in kDenseShare and
// all but that share: where a branch on whether a record matches is
// guessed wrong often enough that a form with none costs less.
inline bool MixedShare(size_t matching, size_t lines) {
  return matching * kDenseShare >= lines && matching * kDenseShare <= (kDenseShare - 1) * lines;
}

// The scan loop of a kernel, compiled once per instruction set
// (kernels/kernels.cpp) with that set's block classifier folded into the
// loop (`flatten`): each block's masks live in registers only, from
// classification to the last rule checked.
//
// A block is checked one record end at a time (the record loop), or, with a
// pdep kernel, at once (the block path) when it is plainly regular: the
// field count known, no broken rule, no CR outside quotes, no empty line
// (a LF outside quotes right at a record start), and its separators outside
// quotes (comma or LF) holding line feeds at exactly the ranks F - 1 - c,
// 2F - 1 - c, ..., where F is the field count and c the commas already in
// the record open at the block's start. Then only the records whose first
// bytes may be the wanted value's reach the exact compare. Any other block
// goes through the record loop, which finds the exact stop. A run of
// blocks with no quote or CR in them, as most of an export of short
// records is, is taken by a loop of its own (TakePlainBlocks), which needs
// no quote rule and holds the scan's place in registers.
//
// The block path pays where records are short: with a pdep kernel, a
// window whose first blocks hold fewer than two line feeds a block on
// average is scanned by the record loop alone (`kBlockPath` false), the
// loop of the other kernels, whose registers the block path then does not
// share.
template <class Blocks, bool kBlockPath, bool kFlat = false>
inline ScanStop ScanBlocksWith(const WantedField& wanted, std::string_view window, RecordStart& at,
                               ScanMatches& found) {
  const char* const data = window.data();
  const size_t blocks = window.size() / kBlockSize;
  scan_detail::ScanPlace place{at.fields_per_record, at.first_record_line, 0, at.line, 0, at.line};
  scan_detail::QuoteRules rules;
  scan_detail::BlockPathState path(wanted, kBlockPath ? place.fields_per_record : 0);
  uint64_t quoted_carry = 0;
  scan_detail::StopAt stop{ScanStop::Reason::NeedBytes, 0, 0, 0};

  // One block ahead: the next block is classified before this one's record
  // loop, whose mispredicted branches then do not throw that work away.
  BlockMasks next = blocks > 0 ? Blocks::Classify(data, quoted_carry) : BlockMasks{};
  size_t b = 0;
  for (; b < blocks; ++b) {
    if constexpr (kBlockPath) {
      if ((next.quote | next.cr | quoted_carry) == 0 && place.fields_per_record != 0 && !rules.CarriesRule()) {
        const scan_detail::PlainTaken plain =
            scan_detail::TakePlainBlocks<Blocks>(wanted, data, b, blocks, next, path, place, found, stop);
        if (plain.last_separators != 0) rules.TookPlain(plain.last_separators);
        if (plain.full) break;
        if (plain.next_block != b) {
          b = plain.next_block;
          if (b == blocks) break;
          next = Blocks::Classify(data + b * kBlockSize, quoted_carry);
        }
      }
    }
    const BlockMasks m = next;
    if (b + 1 < blocks) next = Blocks::Classify(data + (b + 1) * kBlockSize, quoted_carry);
    const scan_detail::BlockRules block_rules = rules.Check(m);
    if constexpr (kBlockPath) {
      const scan_detail::BlockTaken taken =
          scan_detail::TakeRegularBlock<Blocks>(wanted, data, b, m, block_rules, path, place, found, stop);
      if (taken == scan_detail::BlockTaken::Checked) continue;
      if (taken == scan_detail::BlockTaken::MatchesFull) break;
    }
    if (scan_detail::CheckRecordEnds<kBlockPath, kFlat>(wanted, data, b * kBlockSize, m, block_rules, path, place,
                                                        found, stop)) {
      break;
    }
  }
  if (b == blocks) stop = {ScanStop::Reason::NeedBytes, place.record_start, 0, place.record_line};
  const uint64_t lines = stop.line - at.line;
  found.dense = MixedShare(found.count, lines);
  at.line = stop.line;
  at.fields_per_record = place.fields_per_record;
  at.first_record_line = place.first_record_line;
  return {stop.reason, stop.checked, stop.irregular_at};
}

// Lines feeds a block, on average over a window's first blocks, from which
// a walk of whole blocks pays: the scan's block path, and the walk that
// finds a stretch's matching records again (rows/matching_rows.h). Below,
// a record or so a block, one step a record costs less.
inline constexpr size_t kBlockPathLineFeeds = 2;

// Whether the first blocks of `window` hold kBlockPathLineFeeds line feeds
// a block or more, with a classifier that gives a byte's mask in a block.
template <class Blocks>
inline bool ShortLines(std::string_view window) {
  constexpr size_t kProbed = 16;
  const size_t probed = std::min(window.size() / kBlockSize, kProbed);
  size_t line_feeds = 0;
  for (size_t b = 0; b < probed; ++b) {
    line_feeds += static_cast<size_t>(std::popcount(Blocks::Equal(window.data() + kBlockSize * b, '\n')));
  }
  return line_feeds >= kBlockPathLineFeeds * probed;
}

template <class Blocks>
inline ScanStop ScanBlocks(const WantedField& wanted, std::string_view window, RecordStart& at, ScanMatches& found) {
  if constexpr (scan_detail::kBlockPath<Blocks>) {
    if (ShortLines<Blocks>(window)) return ScanBlocksWith<Blocks, true>(wanted, window, at, found);
  }
  if (found.dense) return ScanBlocksWith<Blocks, false, true>(wanted, window, at, found);
  return ScanBlocksWith<Blocks, false>(wanted, window, at, found);
}

}  // namespace msgfind
