/*
 * Builds a constant table with one entry per instruction set, stamping the same block loops out
 * once per classifier as captureless lambdas that decay to plain function pointers. Entries follow
 * the order of the row list, which the choice of the last supported one relies on. In each pair of
 * matching-row loops the false variant comes first, so a bool can index it.
 */
#include "search/kernels/kernels.h"

#include <string_view>

#include "search/kernels/kernel_rows.h"
#include "search/kernels/last_supported.h"
#include "search/rows/checked_rows.h"
#include "search/rows/matching_rows.h"
#include "search/scan/fast_scan.h"

namespace msgfind {
namespace {

// A kernel's row: its loops compiled with `attributes`.
#define MSGFIND_KERNEL(name, Blocks, attributes, supported)                                             \
  Kernel{name,                                                                                          \
         supported,                                                                                     \
         [](const WantedField& wanted, std::string_view window, RecordStart& at, ScanMatches& found)    \
             attributes { return ScanBlocks<Blocks>(wanted, window, at, found); },                      \
         [](const CheckedRun& run, std::string_view suffix, char* to)                                   \
             attributes { return PutRowsBlocks<Blocks>(run, suffix, to); },                             \
         {[](std::string_view stretch, const WantedField& wanted, std::string_view suffix, char* to)    \
              attributes { return PutMatchingRowsBlocks<Blocks, false>(stretch, wanted, suffix, to); }, \
          [](std::string_view stretch, const WantedField& wanted, std::string_view suffix, char* to)    \
              attributes { return PutMatchingRowsBlocks<Blocks, true>(stretch, wanted, suffix, to); }}},

// Filled when the program is built: every entry is a constant.
constexpr Kernel kKernels[] = {MSGFIND_EACH_KERNEL(MSGFIND_KERNEL)};

}  // namespace

// The span points into static storage, so it stays valid for the whole run.
std::span<const Kernel> AllKernels() { return kKernels; }

// With AVX2 but a slow pdep, the avx2_pdep and avx512 checks both fail, so avx2 is chosen.
const Kernel& BestKernel() { return ChosenForTheRun(AllKernels()); }

}  // namespace msgfind
