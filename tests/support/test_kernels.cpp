/*
 * Builds one row per kernel, pairing its name with two loops instantiated for its block type;
 * lookup finds a program kernel's row by its position in AllKernels().
 */
#include "test_kernels.h"

#include <cstdlib>

#include "search/kernels/kernel_rows.h"
#include "search/scan/classifiers.h"

namespace msgfind {
namespace {

template <class Blocks>
inline void ClassifyBlocks(const char* data, size_t blocks, uint64_t& carry, BlockMasks* out) {
  // The carry one block leaves is the next one's input, so blocks go in order.
  for (size_t b = 0; b < blocks; ++b) out[b] = Blocks::Classify(data + kBlockSize * b, carry);
}

// The lambdas capture nothing, so they convert to TestKernel's plain function pointers.
#define MSGFIND_TEST_KERNEL(name, Blocks, attributes, supported)                       \
  TestKernel{name,                                                                     \
             [](const CheckedRun& run, RawField* fields, size_t max_fields,            \
                const std::function<void(const RawField*, size_t)>& taken)             \
                 attributes { TakeApartRun<Blocks>(run, fields, max_fields, taken); }, \
             [](const char* data, size_t blocks, uint64_t& carry, BlockMasks* out)     \
                 attributes { ClassifyBlocks<Blocks>(data, blocks, carry, out); }},

constexpr TestKernel kTestKernels[] = {MSGFIND_EACH_KERNEL(MSGFIND_TEST_KERNEL)};

}  // namespace

const TestKernel& TestKernelOf(const Kernel& kernel) {
  const std::span<const Kernel> all = AllKernels();
  static_assert(std::size(kTestKernels) > 0);
  const size_t row = static_cast<size_t>(&kernel - all.data());
  // Position alone would pair the wrong loops if the tables' orders differed, so names must match
  // too.
  if (row >= std::size(kTestKernels) || kTestKernels[row].name != kernel.name) std::abort();
  return kTestKernels[row];
}

}  // namespace msgfind
