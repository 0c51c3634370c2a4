#include "search/fast_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace msgfind {

namespace {

// Quoted: '"', the wanted bytes, '"'; a doubled quote after them would make
// the field longer, which the exact reader then finds. Unquoted: the wanted
// bytes and the field's end (a CR here is part of CRLF: the rules hold).
inline bool MayMatch(std::string_view wanted, const char* record, size_t size) {
  const size_t k = wanted.size();
  const size_t quote = record[0] == '"' ? 1 : 0;
  if (size < k + 1 + quote) return false;
  // Most first fields differ from the wanted one in their first eight bytes:
  // one load and compare turns them away without a call.
  if (k >= 8) {
    uint64_t head, wanted_head;
    std::memcpy(&head, record + quote, 8);
    std::memcpy(&wanted_head, wanted.data(), 8);
    if (head != wanted_head) return false;
  }
  const char after = record[quote + k];
  if (quote == 1 ? after != '"' : after != ',' && after != '\n' && after != '\r') return false;
  return std::memcmp(record + quote, wanted.data(), k) == 0;
}

// The scan, compiled below once for the baseline and once for CPUs with a
// population count instruction, which it uses for every block and record.
[[gnu::always_inline]] inline ScanStop ScanBody(ScanPath path, std::string_view wanted, std::string_view window,
                                                ScanPoint& at, const CandidateFn& candidate) {
  constexpr size_t kChunk = 64;  // blocks classified at once: their masks stay in the first-level cache
  BlockMasks masks[kChunk];
  const char* const data = window.data();
  const size_t blocks = window.size() / 64;

  size_t record_start = 0;  // offset of the current record's first byte
  uint64_t record_line = at.line;
  uint64_t commas = 0;            // commas outside quotes so far in the current record
  uint64_t block_line = at.line;  // the line of the current block's first byte
  uint64_t quoted_carry = 0;
  // The previous byte's kind, for the rules that look one byte back.
  uint64_t after_separator = 1;  // a comma or LF outside quotes, or the start
  uint64_t after_closing = 0;    // a closing quote
  uint64_t after_cr = 0;         // a CR outside quotes

  for (size_t first = 0; first < blocks; first += kChunk) {
    const size_t count = std::min(kChunk, blocks - first);
    ClassifyBlocks(path, data + first * 64, count, quoted_carry, masks);
    for (size_t b = 0; b < count; ++b) {
      const BlockMasks& m = masks[b];
      const size_t base = (first + b) * 64;
      const uint64_t outside = ~m.quoted;
      const uint64_t closing = m.quote & outside;
      const uint64_t opening = m.quote & m.quoted;
      const uint64_t separators = (m.comma | m.lf) & outside;
      const uint64_t cr_outside = m.cr & outside;
      const uint64_t follows_separator = (separators << 1) | after_separator;
      const uint64_t follows_closing = (closing << 1) | after_closing;
      const uint64_t follows_cr = (cr_outside << 1) | after_cr;
      const uint64_t broken = (opening & ~(follows_separator | follows_closing)) |
                              (follows_closing & ~(m.quote | m.comma | m.lf | m.cr)) | (follows_cr & ~m.lf);
      after_separator = separators >> 63;
      after_closing = closing >> 63;
      after_cr = cr_outside >> 63;

      // Records that end before the first broken rule are sound.
      const unsigned limit = broken ? static_cast<unsigned>(std::countr_zero(broken)) : 64;
      const uint64_t before_limit = limit == 64 ? ~0ULL : (1ULL << limit) - 1;
      uint64_t ends = m.lf & outside & before_limit;
      uint64_t block_commas = m.comma & outside;
      while (ends != 0) {
        const unsigned j = static_cast<unsigned>(std::countr_zero(ends));
        const uint64_t through_j = j == 63 ? ~0ULL : (2ULL << j) - 1;
        commas += static_cast<uint64_t>(std::popcount(block_commas & through_j));
        block_commas &= ~through_j;
        const size_t end = base + j + 1;
        const size_t size = end - record_start;
        const bool empty_line = size == 1 || (size == 2 && data[record_start] == '\r');
        if (!empty_line) {
          if (at.fields_per_record == 0) {
            at.fields_per_record = commas + 1;
            at.first_record_line = record_line;
          } else if (commas + 1 != at.fields_per_record) {
            at.line = record_line;
            return {record_start, end};
          }
          if (MayMatch(wanted, data + record_start, size)) candidate(window.substr(record_start, size));
        }
        record_start = end;
        record_line = block_line + static_cast<uint64_t>(std::popcount(m.lf & through_j));
        commas = 0;
        ends &= ends - 1;
      }
      if (broken != 0) {
        at.line = record_line;
        return {record_start, base + limit + 1};
      }
      commas += static_cast<uint64_t>(std::popcount(block_commas));
      block_line += static_cast<uint64_t>(std::popcount(m.lf));
    }
  }
  at.line = record_line;
  return {record_start, ScanStop::kNone};
}

ScanStop ScanBaseline(ScanPath path, std::string_view wanted, std::string_view window, ScanPoint& at,
                      const CandidateFn& candidate) {
  return ScanBody(path, wanted, window, at, candidate);
}

#if defined(__x86_64__)
__attribute__((target("popcnt"))) ScanStop ScanPopcnt(ScanPath path, std::string_view wanted, std::string_view window,
                                                      ScanPoint& at, const CandidateFn& candidate) {
  return ScanBody(path, wanted, window, at, candidate);
}
#endif

}  // namespace

bool FastScanner::Handles(std::string_view wanted) { return wanted.find_first_of("\"\r\n") == std::string_view::npos; }

ScanStop FastScanner::Scan(std::string_view window, ScanPoint& at, const CandidateFn& candidate) const {
#if defined(__x86_64__)
  if (path_ == ScanPath::Avx2) return ScanPopcnt(path_, wanted_, window, at, candidate);  // checked with AVX2
#endif
  return ScanBaseline(path_, wanted_, window, at, candidate);
}

}  // namespace msgfind
