// Classifying an export's bytes 64 at a time into bit masks, compiled once
// per instruction set (block_classify.h) and chosen at run time by a CPU
// check (scan_path.h).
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

#include "search/scan_path.h"

namespace msgfind {

struct BlockMasks {
  uint64_t quote;   // '"'
  uint64_t comma;   // ','
  uint64_t lf;      // '\n'
  uint64_t cr;      // '\r'
  uint64_t quoted;  // inside quotes, as above
};

// Classifies `blocks` whole blocks at `data` into `out` with `path` (not
// Exact). `quoted_carry` is all ones when the byte before the first block is
// inside quotes, else zero, and is left so for the last byte of the last block.
void ClassifyBlocks(ScanPath path, const char* data, size_t blocks, uint64_t& quoted_carry, BlockMasks* out);

}  // namespace msgfind
