// The kernel table: the portable row first and always run, every row named
// once, and the best kernel the last row this CPU runs, a vector row on
// every machine the build knows.
#include "search/scan/kernels.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace msgfind {
namespace {

TEST(KernelTable, PortableFirstNamesOnce) {
  const auto kernels = AllKernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(kernels[0].name, "scalar");
  EXPECT_TRUE(kernels[0].supported());
  std::set<std::string> names;
  for (const Kernel& kernel : kernels) {
    EXPECT_TRUE(names.insert(std::string(kernel.name)).second) << kernel.name << " is named twice";
    // The tests and the benchmark take the name into theirs.
    for (const char c : kernel.name)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << kernel.name;
  }
}

TEST(KernelTable, BestIsTheLastSupported) {
  const Kernel* last = nullptr;
  for (const Kernel& kernel : AllKernels()) {
    if (kernel.supported()) last = &kernel;
  }
  EXPECT_EQ(&BestKernel(), last) << BestKernel().name;
}

// Each machine's baseline row runs on every CPU of that machine, so the
// portable kernel is never the best there.
TEST(KernelTable, MachineBaselineAlwaysRuns) {
  std::string baseline;
#if defined(__x86_64__)
  baseline = "sse2";
#elif defined(__aarch64__)
  baseline = "neon";
#else
  GTEST_SKIP() << "no vector row for this machine";
#endif
  bool found = false;
  for (const Kernel& kernel : AllKernels()) {
    if (kernel.name != baseline) continue;
    found = true;
    EXPECT_TRUE(kernel.supported());
  }
  EXPECT_TRUE(found) << "no " << baseline << " row";
  EXPECT_NE(BestKernel().name, "scalar");
}

}  // namespace
}  // namespace msgfind
