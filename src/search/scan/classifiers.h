// Each instruction set's classifier of 64-byte blocks into the block masks
// (block_masks.h): the classifier of each kernel (kernels/kernels.h).
//
// The classifiers are inline and carry their instruction set as a target
// attribute, so a kernel compiled for that set (with `flatten`) folds them
// into its own loop: the scanner classifies each block in registers and
// checks it at once, with no array of masks in between.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "search/scan/block_masks.h"

namespace msgfind::block_classify {

// Each classifier: `Classify(block, carry)` gives the masks of the 64 bytes
// at `block`. `carry` is all ones when the byte before the block is inside
// quotes, else zero, and is left so for the block's last byte.

// Bit i set when an odd number of bits 0..i of x are set.
inline uint64_t PrefixXorShifts(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// Finishes a block: the quoted mask from the prefix XOR of its quotes and
// the carry, which it leaves all ones when the block ends inside quotes.
inline void SetQuoted(BlockMasks& m, uint64_t prefix_xor, uint64_t& carry) {
  m.quoted = prefix_xor ^ carry;
  carry = 0 - (m.quoted >> 63);
}

// Portable path: eight bytes in a 64-bit word, byte 0 of the block in the
// low bits whatever the machine's byte order.
struct Scalar {
  static uint64_t LoadWord(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
  }
  // 0x80 in every byte of w that equals c, exactly (no borrow between bytes).
  static uint64_t BytesEqual(uint64_t w, unsigned char c) {
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
    uint64_t x = w ^ (0x0101010101010101ULL * c);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
  }
  // The top bit of each byte gathered into eight bits, byte 0 into bit 0: the
  // multiplier's terms land each byte's bit on its own place in the top byte.
  static uint64_t GatherTopBits(uint64_t t) { return ((t >> 7) * 0x0102040810204080ULL) >> 56; }

  static BlockMasks Classify(const char* block, uint64_t& carry) {
    BlockMasks m{};
    for (unsigned i = 0; i < 8; ++i) {
      uint64_t w = LoadWord(block + 8 * i);
      m.quote |= GatherTopBits(BytesEqual(w, '"')) << (8 * i);
      m.comma |= GatherTopBits(BytesEqual(w, ',')) << (8 * i);
      m.lf |= GatherTopBits(BytesEqual(w, '\n')) << (8 * i);
      m.cr |= GatherTopBits(BytesEqual(w, '\r')) << (8 * i);
    }
    SetQuoted(m, PrefixXorShifts(m.quote), carry);
    return m;
  }
};

#if defined(__x86_64__)

struct Sse2 {
  static uint64_t Equal16(__m128i v, char c) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
  }
  static BlockMasks Classify(const char* block, uint64_t& carry) {
    BlockMasks m{};
    for (unsigned i = 0; i < 4; ++i) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
      m.quote |= Equal16(v, '"') << (16 * i);
      m.comma |= Equal16(v, ',') << (16 * i);
      m.lf |= Equal16(v, '\n') << (16 * i);
      m.cr |= Equal16(v, '\r') << (16 * i);
    }
    SetQuoted(m, PrefixXorShifts(m.quote), carry);
    return m;
  }
};

// The instruction sets the AVX2 kernel needs, written once: `first` and `then` are applied to each in turn,
// so the same list gives the target attribute and the run-time check of its
// row (kernels/cpu_checks.cpp).
#define MSGFIND_AVX2_FEATURES(first, then) first("avx2") then("pclmul") then("popcnt") then("bmi") then("bmi2")
#define MSGFIND_FEATURE_NAME(feature) feature
#define MSGFIND_AND_FEATURE_NAME(feature) "," feature
#define MSGFIND_AVX2_TARGET MSGFIND_AVX2_FEATURES(MSGFIND_FEATURE_NAME, MSGFIND_AND_FEATURE_NAME)

struct Avx2 {
  __attribute__((target(MSGFIND_AVX2_TARGET))) static uint64_t Equal64(__m256i lo, __m256i hi, char c) {
    const __m256i pattern = _mm256_set1_epi8(c);
    const uint64_t low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, pattern)));
    const uint64_t high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, pattern)));
    return low | (high << 32);
  }
  // Carry-less multiplication by all ones is the prefix XOR in one instruction.
  __attribute__((target(MSGFIND_AVX2_TARGET))) static uint64_t PrefixXorClmul(uint64_t x) {
    const __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), _mm_set1_epi8(-1), 0);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(product));
  }
  __attribute__((target(MSGFIND_AVX2_TARGET))) static BlockMasks Classify(const char* block, uint64_t& carry) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    BlockMasks m{};
    m.quote = Equal64(lo, hi, '"');
    m.comma = Equal64(lo, hi, ',');
    m.lf = Equal64(lo, hi, '\n');
    m.cr = Equal64(lo, hi, '\r');
    SetQuoted(m, PrefixXorClmul(m.quote), carry);
    return m;
  }
  // The bytes of the block equal to `c`, for the first-field compare of the
  // block path (fast_scan.h).
  __attribute__((target(MSGFIND_AVX2_TARGET))) static uint64_t Equal(const char* block, char c) {
    return Equal64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block)),
                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32)), c);
  }
};

// The AVX2 classifier on a CPU whose pdep is fast (BMI2 is in the AVX2
// feature list; AMD before Zen 3 runs pdep as microcode): the scanner then
// checks a block's field counts at once (fast_scan.h, the block path).
struct Avx2Pdep : Avx2 {
  // The low bits of `bits`, one by one, onto the set bits of `mask`.
  __attribute__((target(MSGFIND_AVX2_TARGET))) static uint64_t Deposit(uint64_t bits, uint64_t mask) {
    return _pdep_u64(bits, mask);
  }
};

// AVX-512 with byte compares (BW), with the AVX2 pdep row's block path:
// the block is one register, and each compare gives its mask at once. Its
// check asks for a fast pdep too, as that row's does.
#define MSGFIND_AVX512_FEATURES(first, then) MSGFIND_AVX2_FEATURES(first, then) then("avx512f") then("avx512bw")
#define MSGFIND_AVX512_TARGET MSGFIND_AVX512_FEATURES(MSGFIND_FEATURE_NAME, MSGFIND_AND_FEATURE_NAME)

struct Avx512 : Avx2Pdep {
  static constexpr size_t kMoveBytes = kBlockSize;  // a block is one register (rows/checked_rows.h)
  __attribute__((target(MSGFIND_AVX512_TARGET))) static uint64_t Equal(__m512i block, char c) {
    return _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(c));
  }
  __attribute__((target(MSGFIND_AVX512_TARGET))) static BlockMasks Classify(const char* block, uint64_t& carry) {
    const __m512i v = _mm512_loadu_si512(block);
    BlockMasks m{};
    m.quote = Equal(v, '"');
    m.comma = Equal(v, ',');
    m.lf = Equal(v, '\n');
    m.cr = Equal(v, '\r');
    SetQuoted(m, PrefixXorClmul(m.quote), carry);
    return m;
  }
  __attribute__((target(MSGFIND_AVX512_TARGET))) static uint64_t Equal(const char* block, char c) {
    return Equal(_mm512_loadu_si512(block), c);
  }
};

#endif

#if defined(__aarch64__)

// The extensions beyond AdvSIMD (always there on AArch64 Linux) of the
// PMULL row, written once as (GCC's extension name, its HWCAP bit): the
// same list gives a function's target attribute and its row's run-time
// check (kernels/cpu_checks.cpp). The carry-less multiply PMULL comes with GCC's
// "crypto" extension, which enables the AES and SHA instructions as well;
// the compiler emits those only for their intrinsics, and no code here uses
// one, so PMULL's bit is the one checked.
#define MSGFIND_ARM_PMULL_FEATURES(feature) feature(crypto, HWCAP_PMULL)
#define MSGFIND_ARM_EXTENSION(name, hwcap) "+" #name
#define MSGFIND_ARM_PMULL_TARGET MSGFIND_ARM_PMULL_FEATURES(MSGFIND_ARM_EXTENSION)

// AdvSIMD: the 64 bytes in four 16-byte registers. A class's four compares
// give 0xff in each equal byte; kept to one bit a byte (bit j % 8 for byte
// j) and summed pairwise three times, the 64 bytes become 8, byte k holding
// the bits of bytes 8k to 8k + 7: the class's mask. The last pairwise sum
// takes two classes at once, so the four classes cost 14 sums and two moves
// out of the vector registers.
struct NeonClasses {
  // The compare of `v` with `c`, one bit a byte.
  static uint8x16_t Bits(uint8x16_t v, uint8_t c) {
    constexpr uint8_t kBit[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    return vandq_u8(vceqq_u8(v, vdupq_n_u8(c)), vld1q_u8(kBit));
  }
  // The bits of `c` in the 64 bytes, byte k of the result summing bytes 4k
  // to 4k + 3.
  static uint8x16_t Quarters(const uint8x16_t (&v)[4], uint8_t c) {
    return vpaddq_u8(vpaddq_u8(Bits(v[0], c), Bits(v[1], c)), vpaddq_u8(Bits(v[2], c), Bits(v[3], c)));
  }
  // The quote, comma, LF and CR masks; `quoted` is left to the caller.
  static BlockMasks Find(const char* block) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(block);
    const uint8x16_t v[4] = {vld1q_u8(p), vld1q_u8(p + 16), vld1q_u8(p + 32), vld1q_u8(p + 48)};
    const uint64x2_t quote_comma = vreinterpretq_u64_u8(vpaddq_u8(Quarters(v, '"'), Quarters(v, ',')));
    const uint64x2_t lf_cr = vreinterpretq_u64_u8(vpaddq_u8(Quarters(v, '\n'), Quarters(v, '\r')));
    BlockMasks m{};
    m.quote = vgetq_lane_u64(quote_comma, 0);
    m.comma = vgetq_lane_u64(quote_comma, 1);
    m.lf = vgetq_lane_u64(lf_cr, 0);
    m.cr = vgetq_lane_u64(lf_cr, 1);
    return m;
  }
};

// The AdvSIMD baseline: the prefix XOR by shifts.
struct Neon {
  static BlockMasks Classify(const char* block, uint64_t& carry) {
    BlockMasks m = NeonClasses::Find(block);
    SetQuoted(m, PrefixXorShifts(m.quote), carry);
    return m;
  }
};

// With PMULL: carry-less multiplication by all ones is the prefix XOR in
// one instruction.
struct NeonPmull {
  __attribute__((target(MSGFIND_ARM_PMULL_TARGET))) static uint64_t PrefixXorPmull(uint64_t x) {
    return vgetq_lane_u64(vreinterpretq_u64_p128(vmull_p64(x, ~uint64_t{0})), 0);
  }
  __attribute__((target(MSGFIND_ARM_PMULL_TARGET))) static BlockMasks Classify(const char* block, uint64_t& carry) {
    BlockMasks m = NeonClasses::Find(block);
    SetQuoted(m, PrefixXorPmull(m.quote), carry);
    return m;
  }
};

#endif

}  // namespace msgfind::block_classify
