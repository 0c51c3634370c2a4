// The ways an export can be read, and the CPU check that picks one at run
// time: the build assumes no more than the baseline of its target, and each
// fast path carries its own instruction set as a function attribute.
#pragma once

#include <string_view>

namespace msgfind {

// Exact is the byte state machine alone; the others run the fast scanner
// over block masks made with that instruction set.
enum class ScanPath {
  Exact,
  Scalar,  // portable: eight bytes at a time in 64-bit words
  Sse2,    // x86-64 baseline
  Avx2,    // x86-64 with AVX2, carry-less multiply, population count and BMI, checked at run time
};

inline constexpr ScanPath kAllPaths[] = {ScanPath::Exact, ScanPath::Scalar, ScanPath::Sse2, ScanPath::Avx2};

std::string_view PathName(ScanPath path);

// Whether this build and this CPU can run `path`.
bool PathSupported(ScanPath path);

// The fastest supported path.
ScanPath BestPath();

}  // namespace msgfind
