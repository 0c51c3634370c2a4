// The kernels for tests that run each one: every row of the kernel table,
// and the same with the exact reader alone (no kernel) in front. A kernel
// this CPU cannot run is skipped by the test.
#pragma once

#include <string>
#include <vector>

#include "search/kernels/kernels.h"

namespace msgfind {

inline std::vector<const Kernel*> EachKernel() {
  std::vector<const Kernel*> kernels;
  for (const Kernel& kernel : AllKernels()) kernels.push_back(&kernel);
  return kernels;
}

inline std::vector<const Kernel*> ExactAndEachKernel() {
  std::vector<const Kernel*> kernels = {nullptr};
  for (const Kernel* kernel : EachKernel()) kernels.push_back(kernel);
  return kernels;
}

inline std::string KernelName(const Kernel* kernel) { return kernel != nullptr ? std::string(kernel->name) : "exact"; }

// Whether this CPU runs `kernel`; the exact reader runs everywhere.
inline bool Runs(const Kernel* kernel) { return kernel == nullptr || kernel->supported(); }

}  // namespace msgfind

#define SKIP_UNLESS_RUNS(kernel) \
  if (!::msgfind::Runs(kernel)) GTEST_SKIP() << ::msgfind::KernelName(kernel) << " is not supported on this machine"
