#include "search/scan/kernels.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstring>
#include <string_view>

#include "search/rows/checked_rows.h"
#include "search/rows/matching_rows.h"
#include "search/scan/fast_scan.h"
#include "search/scan/last_supported.h"
#include "search/scan/take_apart.h"

namespace msgfind {
namespace {

template <class Blocks>
inline void ClassifyBlocks(const char* data, size_t blocks, uint64_t& carry, BlockMasks* out) {
  for (size_t b = 0; b < blocks; ++b) out[b] = Blocks::Classify(data + 64 * b, carry);
}

// A kernel's row: its loops compiled with `attributes` (its
// instruction set, and `flatten` to fold the classifier in).
#define MSGFIND_KERNEL(name, Blocks, attributes, supported)                                        \
  Kernel {                                                                                         \
    name, supported,                                                                               \
        [](const WantedField& wanted, std::string_view window, RecordStart& at, Candidates& found) \
            attributes { return ScanBlocks<Blocks>(wanted, window, at, found); },                  \
        [](const CheckedRun& run, std::string_view suffix, char* to)                               \
            attributes { return PutRowsBlocks<Blocks>(run, suffix, to); },                         \
        [](std::string_view stretch, const WantedField& wanted, std::string_view suffix, char* to) \
            attributes { return PutMatchingRowsBlocks<Blocks>(stretch, wanted, suffix, to); },     \
        [](const CheckedRun& run, RawField* fields, size_t max_fields,                             \
           const std::function<void(const RawField*, size_t)>& taken)                              \
            attributes { TakeApartRun<Blocks>(run, fields, max_fields, taken); },                  \
        [](const char* data, size_t blocks, uint64_t& carry, BlockMasks* out)                      \
            attributes { ClassifyBlocks<Blocks>(data, blocks, carry, out); },                      \
  }

#if defined(__x86_64__)
// The features of MSGFIND_AVX2_TARGET, one by one.
#define MSGFIND_CPU_HAS(feature) __builtin_cpu_supports(feature)
#define MSGFIND_AND_CPU_HAS(feature) &&__builtin_cpu_supports(feature)
bool HasAvx2() { return MSGFIND_AVX2_FEATURES(MSGFIND_CPU_HAS, MSGFIND_AND_CPU_HAS); }

// Whether pdep takes a cycle or so: AMD's CPUs before Zen 3 (family 0x19),
// and Hygon's, built on Zen 1, run it as microcode, tens of cycles a call.
bool HasFastPdep() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return false;
  char vendor[12];
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  const std::string_view maker(vendor, sizeof vendor);
  if (maker != "AuthenticAMD" && maker != "HygonGenuine") return true;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const unsigned base_family = (eax >> 8) & 0xf;
  const unsigned family = base_family == 0xf ? base_family + ((eax >> 20) & 0xff) : base_family;
  return family >= 0x19;
}

bool HasAvx2FastPdep() { return HasAvx2() && HasFastPdep(); }
#endif

#if defined(__aarch64__)
// Every HWCAP bit of the PMULL row's feature list (block_masks.h).
bool HasPmull() { return HasHwcaps(0 MSGFIND_ARM_PMULL_FEATURES(MSGFIND_ARM_HWCAP)); }
#endif

// Filled when the program is built: every entry is a constant.
constexpr Kernel kKernels[] = {
    // Portable: eight bytes at a time in 64-bit words.
    MSGFIND_KERNEL("scalar", block_classify::Scalar, __attribute__((flatten)), Always),
#if defined(__x86_64__)
    // The x86-64 baseline.
    MSGFIND_KERNEL("sse2", block_classify::Sse2, __attribute__((flatten)), Always),
    MSGFIND_KERNEL("avx2", block_classify::Avx2, __attribute__((target(MSGFIND_AVX2_TARGET), flatten)), HasAvx2),
    // The same with a fast pdep: the scan checks a block's field counts at once.
    MSGFIND_KERNEL("avx2_pdep", block_classify::Avx2Pdep, __attribute__((target(MSGFIND_AVX2_TARGET), flatten)),
                   HasAvx2FastPdep),
#endif
#if defined(__aarch64__)
    // The arm64 baseline, AdvSIMD; then with PMULL for the prefix XOR.
    MSGFIND_KERNEL("neon", block_classify::Neon, __attribute__((flatten)), Always),
    MSGFIND_KERNEL("neon_pmull", block_classify::NeonPmull, __attribute__((target(MSGFIND_ARM_PMULL_TARGET), flatten)),
                   HasPmull),
#endif
};

}  // namespace

std::span<const Kernel> AllKernels() { return kKernels; }

const Kernel& BestKernel() { return ChosenForTheRun(AllKernels()); }

}  // namespace msgfind
