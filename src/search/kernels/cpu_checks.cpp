#include "search/kernels/cpu_checks.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstring>
#include <string_view>

#include "search/kernels/last_supported.h"
#include "search/scan/classifiers.h"

namespace msgfind {

#if defined(__x86_64__)
// The features of MSGFIND_AVX2_TARGET, one by one.
#define MSGFIND_CPU_HAS(feature) __builtin_cpu_supports(feature)
#define MSGFIND_AND_CPU_HAS(feature) &&__builtin_cpu_supports(feature)
bool HasAvx2() { return MSGFIND_AVX2_FEATURES(MSGFIND_CPU_HAS, MSGFIND_AND_CPU_HAS); }

namespace {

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

}  // namespace

bool HasAvx2FastPdep() { return HasAvx2() && HasFastPdep(); }
bool HasAvx512() { return MSGFIND_AVX512_FEATURES(MSGFIND_CPU_HAS, MSGFIND_AND_CPU_HAS) && HasFastPdep(); }
#endif

#if defined(__aarch64__)
bool HasPmull() { return HasHwcaps(0 MSGFIND_ARM_PMULL_FEATURES(MSGFIND_ARM_HWCAP)); }
#endif

}  // namespace msgfind
