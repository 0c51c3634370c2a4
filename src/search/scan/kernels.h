// The kernels of the fast path: one row per instruction set the build can
// compile, each the same four loops over 64-byte blocks with that set's
// classifier folded in (block_masks.h): the scan (fast_scan.h), the rows of
// a run of checked records (checked_rows.h), and, for the benchmark and the
// tests, the taking apart of such a run (take_apart.h) and the
// classification alone. The checksum of the records kept by place is a
// table of its own (record_checksum.h): it depends on other instructions.
// The build assumes no more than the baseline of its target; each row
// carries its instruction set as a function attribute and says whether this
// CPU has it, checked once per run. The table is a constant of the program.
// Reading with no kernel is reading with the exact reader alone.
//
// Adding a kernel (CONTRIBUTING.md, "Adding a kernel", says the same at
// more length):
//   1. The classifier: a struct in block_masks.h, under the machine's #if,
//      with `static BlockMasks Classify(const char* block, uint64_t&
//      carry)` giving the four byte classes of the 64 bytes and finishing
//      with SetQuoted (the prefix XOR of the quotes: PrefixXorShifts, or
//      the set's carry-less multiply). Every function of it that uses the
//      set's instructions carries the set's target attribute.
//   2. The feature list: the extensions beyond the target's baseline,
//      written once as a macro (MSGFIND_AVX2_FEATURES,
//      MSGFIND_ARM_PMULL_FEATURES, ...) from which both the target
//      attribute string and the run-time check are made; the check is the
//      row's `supported` function in kernels.cpp (__builtin_cpu_supports
//      on x86-64, getauxval(AT_HWCAP) on arm64; Always for the baseline).
//   3. The row: MSGFIND_KERNEL(name, classifier, attributes, supported) in
//      kKernels, slower rows first, since BestKernel takes the last row the
//      CPU supports; the name in letters, digits and '_' (it goes into test
//      and benchmark names). The macro compiles the scan, rows, take-apart
//      and classify loops from the same templates with the row's attributes.
// Nothing else changes: the unit tests that run each kernel (EachKernel()
// in tests/unit/kernels.h: the classifier, scanner, reader, take-apart and
// row tests), the fuzz target's differential check and the reader
// benchmark take every row of AllKernels(), skipping those this CPU cannot
// run; CI runs them natively on x86-64 and under qemu-aarch64, whose CPU
// has every arm64 feature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "search/csv/csv_reader.h"
#include "search/scan/block_masks.h"

namespace msgfind {

struct ScanStop;
struct Candidates;
struct WantedField;
struct RawField;
struct CheckedRun;
struct MatchingRows;

struct Kernel {
  std::string_view name;
  bool (*supported)();  // this build and this CPU can run it
  // FastScanner::Scan's loop (fast_scan.h).
  ScanStop (*scan)(const WantedField& wanted, std::string_view window, RecordStart& at, Candidates& found);
  // Writes the rows of a run of checked records at `to`, each with its line
  // feed, and returns their end (PutRowsBlocks, checked_rows.h).
  char* (*put_rows)(const CheckedRun& run, std::string_view suffix, char* to);
  // Writes the rows of the records of a stretch of checked bytes whose
  // first field is the wanted one (PutMatchingRowsBlocks, matching_rows.h).
  MatchingRows (*put_matching_rows)(std::string_view stretch, const WantedField& wanted, std::string_view suffix,
                                    char* to);
  // Takes a run of checked records apart, for the tests and the fuzz
  // target (TakeApartRun, take_apart.h): the first `max_fields` fields of
  // each record, into `fields`, handed to `taken` record after record.
  void (*take_apart)(const CheckedRun& run, RawField* fields, size_t max_fields,
                     const std::function<void(const RawField* fields, size_t count)>& taken);
  // Classifies `blocks` whole blocks at `data` into `out` (block_masks.h).
  void (*classify)(const char* data, size_t blocks, uint64_t& quoted_carry, BlockMasks* out);
};

// Every kernel of this build, the portable one first and the fastest last;
// some may not be supported by this CPU.
std::span<const Kernel> AllKernels();

// The fastest kernel this CPU supports, chosen at the first call: a run
// asks once, and every part of its search uses the same kernel.
const Kernel& BestKernel();

}  // namespace msgfind
