/*
 * Sends a run of 64-byte blocks to one of the instantiations of a single loop, which differ only
 * in their classifier. The quote carry goes by reference through the layers, so blocks must be
 * classified in input order.
 */
#include "search/block_masks.h"

#include "search/block_classify.h"

namespace msgfind {
namespace {

// The blocks one by one; the fast scanner uses the same classifiers fused
// into its own loop, so this serves the benchmark's classification alone.
template <class Blocks>
inline void ClassifyEach(const char* data, size_t blocks, uint64_t& carry, BlockMasks* out) {
  // A quote still open at the end of block 0 reaches block 1, at byte 64, through carry.
  for (size_t b = 0; b < blocks; ++b) out[b] = Blocks::Classify(data + 64 * b, carry);
}

[[gnu::flatten]] void ClassifyScalar(const char* data, size_t blocks, uint64_t& carry, BlockMasks* out) {
  ClassifyEach<block_classify::Scalar>(data, blocks, carry, out);
}

#if defined(__x86_64__)
[[gnu::flatten]] void ClassifySse2(const char* data, size_t blocks, uint64_t& carry, BlockMasks* out) {
  ClassifyEach<block_classify::Sse2>(data, blocks, carry, out);
}

// Flattening pulls the loop and classifier into this function, so they are built for AVX2; the CPU
// must support it.
__attribute__((target(MSGFIND_AVX2_TARGET), flatten)) void ClassifyAvx2(const char* data, size_t blocks,
                                                                        uint64_t& carry, BlockMasks* out) {
  ClassifyEach<block_classify::Avx2>(data, blocks, carry, out);
}
#endif

}  // namespace

void ClassifyBlocks(ScanPath path, const char* data, size_t blocks, uint64_t& quoted_carry, BlockMasks* out) {
  switch (path) {
#if defined(__x86_64__)
    case ScanPath::Avx2: ClassifyAvx2(data, blocks, quoted_carry, out); return;
    case ScanPath::Sse2: ClassifySse2(data, blocks, quoted_carry, out); return;
#endif
    // Off x86-64, every path ends up here.
    default: ClassifyScalar(data, blocks, quoted_carry, out); return;
  }
}

}  // namespace msgfind
