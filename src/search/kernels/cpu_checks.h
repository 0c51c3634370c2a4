// Whether this CPU runs a row of the kernel table: each row's check
// (kernel_rows.h), made from the row's feature list (scan/classifiers.h),
// so the run-time check and the target attribute name the same features.
#pragma once

namespace msgfind {

#if defined(__x86_64__)
// Every feature of MSGFIND_AVX2_TARGET.
bool HasAvx2();
// AVX2, with a pdep that takes a cycle or so.
bool HasAvx2FastPdep();
// Every feature of MSGFIND_AVX512_TARGET, with a fast pdep.
bool HasAvx512();
#endif

#if defined(__aarch64__)
// Every HWCAP bit of the PMULL row's feature list.
bool HasPmull();
#endif

}  // namespace msgfind
