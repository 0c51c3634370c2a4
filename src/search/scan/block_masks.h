// The block masks: an export's bytes classified 64 at a time into bit masks
// (by each instruction set's classifier, classifiers.h), and the invariant
// of the fast path that follows from reading whole blocks.
//
// Bit i of each mask stands for byte i of the block. `quoted` marks the
// bytes inside quotes, found by a prefix XOR of the quote mask: an opening
// quote and everything after it up to, not including, its closing quote.
// A doubled quote inside a quoted field reads as a closing quote followed
// by an opening one, which leaves every comma and line end between real
// quotes marked as quoted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace msgfind {

// The fast path's invariant, told here once:
//   - kBlockSize: a classifier takes 64 bytes at once, so every loop over
//     blocks (the scan, taking records apart, building their rows) reads
//     whole blocks;
//   - kReadPast: it therefore reads up to that many bytes past the last
//     byte it needs. Every place checked records lie keeps that many
//     readable bytes past their end: the export reader's buffer (a block
//     of room past it, on a cache line), a window read again (keep/), and
//     so every run of records handed on (checked_run.h), and the rows built
//     from them copy within it (rows/row_suffix.h, kRowPiece).
inline constexpr size_t kBlockSize = 64;
inline constexpr size_t kReadPast = kBlockSize - 1;

struct BlockMasks {
  uint64_t quote;   // '"'
  uint64_t comma;   // ','
  uint64_t lf;      // '\n'
  uint64_t cr;      // '\r'
  uint64_t quoted;  // inside quotes, as above
};

}  // namespace msgfind
