// The rows of the kernel table, listed once: MSGFIND_EACH_KERNEL(row)
// gives row(name, classifier, attributes, supported) for each instruction
// set this build compiles, slower rows first, since BestKernel takes the
// last row the CPU supports. The program's table (kernels.cpp) and the
// tests' (tests/support/test_kernels.cpp) compile their loops from it, so
// both have the same rows with the same attributes.
//
// `attributes` holds the row's instruction set (its target) and `flatten`,
// which folds the classifier into each loop; `supported` is the row's
// check of this CPU (cpu_checks.h); the name is in letters, digits and '_'
// (it goes into test and benchmark names).
#pragma once

#include "search/kernels/cpu_checks.h"
#include "search/kernels/last_supported.h"
#include "search/scan/classifiers.h"

#if defined(__x86_64__)
// The x86-64 baseline, then AVX2, then AVX2 with a fast pdep: the scan
// checks a block's field counts at once.
#define MSGFIND_MACHINE_KERNELS(row)                                                                        \
  row("sse2", block_classify::Sse2, __attribute__((flatten)), Always)                                       \
      row("avx2", block_classify::Avx2, __attribute__((target(MSGFIND_AVX2_TARGET), flatten)), HasAvx2)     \
          row("avx2_pdep", block_classify::Avx2Pdep, __attribute__((target(MSGFIND_AVX2_TARGET), flatten)), \
              HasAvx2FastPdep) row("avx512", block_classify::Avx512,                                        \
                                   __attribute__((target(MSGFIND_AVX512_TARGET), flatten)), HasAvx512)
#elif defined(__aarch64__)
// The arm64 baseline, AdvSIMD; then with PMULL for the prefix XOR.
#define MSGFIND_MACHINE_KERNELS(row)                                       \
  row("neon", block_classify::Neon, __attribute__((flatten)), Always) row( \
      "neon_pmull", block_classify::NeonPmull, __attribute__((target(MSGFIND_ARM_PMULL_TARGET), flatten)), HasPmull)
#else
#define MSGFIND_MACHINE_KERNELS(row)
#endif

// Portable first: eight bytes at a time in 64-bit words.
#define MSGFIND_EACH_KERNEL(row) \
  row("scalar", block_classify::Scalar, __attribute__((flatten)), Always) MSGFIND_MACHINE_KERNELS(row)
