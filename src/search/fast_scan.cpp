#include "search/fast_scan.h"

#include <bit>
#include <cstring>

#include "search/block_classify.h"

namespace msgfind {

namespace {

inline uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Quoted: '"', the wanted bytes, '"'; a doubled quote after them would make
// the field longer, which the exact reader then finds. Unquoted: the wanted
// bytes and the field's end (a CR here is part of CRLF: the rules hold).
// A wanted value of eight bytes or more is compared by its first and last
// eight, and the exact reader compares the candidate in full: the scan loop
// makes no call.
inline bool MayMatch(std::string_view wanted, const char* record, size_t size) {
  const size_t k = wanted.size();
  const size_t quote = record[0] == '"' ? 1 : 0;
  if (size < k + 1 + quote) return false;
  const char* const field = record + quote;
  if (k >= 8 && Load8(field) != Load8(wanted.data())) return false;  // most records end here
  const char after = field[k];
  if (quote == 1 ? after != '"' : after != ',' && after != '\n' && after != '\r') return false;
  if (k >= 8) return Load8(field + k - 8) == Load8(wanted.data() + k - 8);
  for (size_t i = 0; i < k; ++i) {
    if (field[i] != wanted[i]) return false;
  }
  return true;
}

// The scan, compiled below once per instruction set with that set's block
// classifier folded into the loop (`flatten`): each block's masks live in
// registers only, from classification to the last rule checked. (Classifying
// a chunk of blocks into an array first measured slower.)
template <class Blocks>
inline ScanStop ScanBody(std::string_view wanted, std::string_view window, ScanPoint& at, Candidates& found) {
  const char* const data = window.data();
  const size_t blocks = window.size() / 64;
  size_t fields_per_record = at.fields_per_record;

  size_t record_start = 0;  // offset of the current record's first byte
  uint64_t record_line = at.line;
  uint64_t commas = 0;            // commas outside quotes so far in the current record
  uint64_t block_line = at.line;  // the line of the current block's first byte
  uint64_t quoted_carry = 0;
  // The previous byte's kind, for the rules that look one byte back.
  uint64_t after_structural = 1;  // a quote, comma or LF, or the start
  uint64_t after_closing = 0;     // a closing quote
  uint64_t after_cr = 0;          // a CR outside quotes

  // One block ahead: the next block is classified before this one's record
  // loop, whose mispredicted branches then do not throw that work away.
  BlockMasks next = blocks > 0 ? Blocks::Classify(data, quoted_carry) : BlockMasks{};
  for (size_t b = 0; b < blocks; ++b) {
    const size_t base = b * 64;
    const BlockMasks m = next;
    if (b + 1 < blocks) next = Blocks::Classify(data + base + 64, quoted_carry);
    const uint64_t outside = ~m.quoted;
    const uint64_t closing = m.quote & outside;
    const uint64_t opening = m.quote & m.quoted;
    // The byte before an opening quote is outside quotes, so it is a
    // separator or a closing quote exactly when it is a comma, LF or quote.
    const uint64_t structural = m.quote | m.comma | m.lf;
    const uint64_t cr_outside = m.cr & outside;
    const uint64_t follows_structural = (structural << 1) | after_structural;
    const uint64_t follows_closing = (closing << 1) | after_closing;
    const uint64_t follows_cr = (cr_outside << 1) | after_cr;
    const uint64_t broken =
        (opening & ~follows_structural) | (follows_closing & ~(structural | m.cr)) | (follows_cr & ~m.lf);
    after_structural = structural >> 63;
    after_closing = closing >> 63;
    after_cr = cr_outside >> 63;

    // Records that end before the first broken rule are sound.
    const uint64_t before_broken = ~broken & (broken - 1);  // all ones when nothing is broken
    uint64_t ends = m.lf & outside & before_broken;
    uint64_t block_commas = m.comma & outside;
    uint64_t through_last = 0;  // the bits through the block's last record end so far
    // The line the current record starts on, counted only when needed.
    const auto start_line = [&] {
      return through_last == 0 ? record_line : block_line + static_cast<uint64_t>(std::popcount(m.lf & through_last));
    };
    while (ends != 0) {
      const uint64_t through_j = ends ^ (ends - 1);  // bits 0 up to the lowest end, included
      commas += static_cast<uint64_t>(std::popcount(block_commas & through_j));
      block_commas &= ~through_j;
      const size_t end = base + static_cast<size_t>(std::countr_zero(ends)) + 1;
      const size_t size = end - record_start;
      const bool empty_line = size == 1 || (size == 2 && data[record_start] == '\r');
      if (!empty_line) {
        if (commas + 1 != fields_per_record) [[unlikely]] {
          if (fields_per_record != 0) {
            at.line = start_line();
            at.fields_per_record = fields_per_record;
            return {ScanStop::Reason::Irregular, record_start, end};
          }
          fields_per_record = commas + 1;
          at.first_record_line = start_line();
        }
        if (MayMatch(wanted, data + record_start, size)) [[unlikely]] {
          found.records[found.count++] = {record_start, size};
          if (found.count == Candidates::kMax) {
            at.line = block_line + static_cast<uint64_t>(std::popcount(m.lf & through_j));
            at.fields_per_record = fields_per_record;
            return {ScanStop::Reason::CandidatesFull, end};
          }
        }
      }
      record_start = end;
      through_last = through_j;
      commas = 0;
      ends &= ends - 1;
    }
    record_line = start_line();
    if (broken != 0) {
      at.line = record_line;
      at.fields_per_record = fields_per_record;
      return {ScanStop::Reason::Irregular, record_start, base + static_cast<size_t>(std::countr_zero(broken)) + 1};
    }
    commas += static_cast<uint64_t>(std::popcount(block_commas));
    block_line += static_cast<uint64_t>(std::popcount(m.lf));
  }
  at.line = record_line;
  at.fields_per_record = fields_per_record;
  return {ScanStop::Reason::NeedBytes, record_start};
}

[[gnu::flatten]] ScanStop ScanScalar(std::string_view wanted, std::string_view window, ScanPoint& at,
                                     Candidates& found) {
  return ScanBody<block_classify::Scalar>(wanted, window, at, found);
}

#if defined(__x86_64__)
[[gnu::flatten]] ScanStop ScanSse2(std::string_view wanted, std::string_view window, ScanPoint& at, Candidates& found) {
  return ScanBody<block_classify::Sse2>(wanted, window, at, found);
}

__attribute__((target(MSGFIND_AVX2_TARGET), flatten)) ScanStop ScanAvx2(std::string_view wanted,
                                                                        std::string_view window, ScanPoint& at,
                                                                        Candidates& found) {
  return ScanBody<block_classify::Avx2>(wanted, window, at, found);
}
#endif

}  // namespace

bool FastScanner::Handles(std::string_view wanted) { return wanted.find_first_of("\"\r\n") == std::string_view::npos; }

ScanStop FastScanner::Scan(std::string_view window, ScanPoint& at, Candidates& found) const {
  switch (path_) {
#if defined(__x86_64__)
    case ScanPath::Avx2: return ScanAvx2(wanted_, window, at, found);
    case ScanPath::Sse2: return ScanSse2(wanted_, window, at, found);
#endif
    default: return ScanScalar(wanted_, window, at, found);
  }
}

}  // namespace msgfind
