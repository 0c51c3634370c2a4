/*
 * Names the scan paths and picks one for this CPU, trying AVX2, then SSE2, then the scalar path,
 * which needs no check.
 */
#include "search/scan_path.h"

namespace msgfind {

std::string_view PathName(ScanPath path) {
  switch (path) {
    case ScanPath::Exact: return "exact";
    case ScanPath::Scalar: return "scalar";
    case ScanPath::Sse2: return "sse2";
    case ScanPath::Avx2: return "avx2";
  }
  return "unknown";
}

bool PathSupported(ScanPath path) {
  switch (path) {
    case ScanPath::Exact:
    case ScanPath::Scalar: return true;
#if defined(__x86_64__)
    case ScanPath::Sse2: return true;
    // The features of MSGFIND_AVX2_TARGET (block_classify.h), one by one.
    case ScanPath::Avx2:
      // One missing feature rules the path out: AVX2 without BMI2, say, gives false.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("popcnt") &&
             __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
    // On other machines both are refused, so BestPath falls through to Scalar.
    case ScanPath::Sse2:
    case ScanPath::Avx2: return false;
#endif
  }
  return false;
}

ScanPath BestPath() {
  if (PathSupported(ScanPath::Avx2)) return ScanPath::Avx2;
  if (PathSupported(ScanPath::Sse2)) return ScanPath::Sse2;
  return ScanPath::Scalar;
}

}  // namespace msgfind
