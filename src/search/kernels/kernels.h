// The kernels of the fast path: one row per instruction set the build can
// compile, each the same loops over 64-byte blocks with that set's
// classifier folded in (scan/classifiers.h): the scan (scan/fast_scan.h)
// and the rows of a run of checked records (rows/checked_rows.h). The rows
// are listed once (kernel_rows.h), for this table and for the tests' own,
// which adds the loops only the tests and the benchmark use. The build
// assumes no more than the baseline of its target; each row carries its
// instruction set as a function attribute and says whether this CPU has
// it, checked once per run (cpu_checks.h). The table is a constant of the
// program. Reading with no kernel is reading with the exact reader alone.
#pragma once

#include <span>
#include <string_view>

#include "search/scan/checked_run.h"
#include "search/scan/scan_function.h"

namespace msgfind {

struct MatchingRows;

struct Kernel {
  std::string_view name;
  bool (*supported)();  // this build and this CPU can run it
  // FastScanner::Scan's loop (scan/fast_scan.h).
  ScanFunction scan;
  // Writes the rows of a run of checked records at `to`, each with its line
  // feed, and returns their end (PutRowsBlocks, rows/checked_rows.h).
  char* (*put_rows)(const CheckedRun& run, std::string_view suffix, char* to);
  // Writes the rows of the records of a stretch of checked bytes whose
  // first field is the wanted one (PutMatchingRowsBlocks, rows/matching_rows.h):
  // [true] where its records likely match as often as not (MixedShare),
  // [false] elsewhere. Each finds the same rows; they are two functions so
  // that neither's loops take the other's registers.
  MatchingRows (*put_matching_rows[2])(std::string_view stretch, const WantedField& wanted, std::string_view suffix,
                                       char* to);
};

// Every kernel of this build, the portable one first and the fastest last;
// some may not be supported by this CPU.
std::span<const Kernel> AllKernels();

// The fastest kernel this CPU supports, chosen at the first call: a run
// asks once, and every part of its search uses the same kernel.
const Kernel& BestKernel();

}  // namespace msgfind
