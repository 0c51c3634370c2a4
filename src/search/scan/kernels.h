// The kernels of the fast path: one row per instruction set the build can
// compile, each the same three loops over 64-byte blocks with that set's
// classifier folded in (block_masks.h): the scan (fast_scan.h), the taking
// apart of a checked record (take_apart.h) and the classification alone
// (for the benchmark and the tests); and the checksum of the records kept
// by place (scan/record_checksum.h). The build assumes no more than the
// baseline of its target; each row carries its instruction set as a
// function attribute and says whether this CPU has it, checked once at run
// time. Reading with no kernel is reading with the exact reader alone.
//
// Adding a kernel is a classifier in block_masks.h and a row in
// kernels.cpp; every test that runs each kernel picks it up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "search/csv/csv_reader.h"
#include "search/scan/block_masks.h"

namespace msgfind {

struct ScanStop;
struct Candidates;
struct RawField;

struct Kernel {
  std::string_view name;
  bool (*supported)();  // this build and this CPU can run it
  // FastScanner::Scan's loop (fast_scan.h).
  ScanStop (*scan)(std::string_view wanted, std::string_view window, RecordStart& at, Candidates& found);
  // Takes a checked record apart (TakeApartBlocks, take_apart.h).
  size_t (*take_apart)(std::string_view record, RawField* fields, size_t max_fields);
  // Classifies `blocks` whole blocks at `data` into `out` (block_masks.h).
  void (*classify)(const char* data, size_t blocks, uint64_t& quoted_carry, BlockMasks* out);
  // The checksum of a stretch of records kept by place (scan/record_checksum.h).
  uint64_t (*checksum)(std::string_view bytes);
};

// Every kernel of this build, the portable one first and the fastest last;
// some may not be supported by this CPU.
std::span<const Kernel> AllKernels();

// The fastest kernel this CPU supports. A search asks once and hands the
// same kernel to every part of it (search/process.cpp).
const Kernel& BestKernel();

}  // namespace msgfind
