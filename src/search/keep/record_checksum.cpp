#include "search/keep/record_checksum.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "search/kernels/last_supported.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__aarch64__)
#include <arm_acle.h>
#endif

namespace msgfind {
namespace {

inline uint64_t Word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline uint64_t RotateLeft(uint64_t x, int by) { return (x << by) | (x >> (64 - by)); }

// Spreads every bit of `h` over all of it; a bijection.
inline uint64_t Mix(uint64_t h) {
  h ^= h >> 32;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 29;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 32);
}

// Each word multiplied into its lane by an odd constant, a bijection of
// the lane, and the lanes folded together by bijections of each, with the
// number of bytes, which tells bytes from the same bytes with zeros after.
constexpr uint64_t kOdd[4] = {0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL,
                              0xd6e8feb86659fd93ULL};

void MultiplyTake(ChecksumLanes& lanes, const char* p, size_t pieces) {
  for (; pieces > 0; --pieces, p += kChecksumPiece) {
    for (size_t i = 0; i < 4; ++i) lanes.lane[i] = (lanes.lane[i] ^ Word(p + 8 * i)) * kOdd[i];
  }
}

uint64_t MultiplySum(const ChecksumLanes& lanes, uint64_t size) {
  const uint64_t* lane = lanes.lane;
  return Mix(size ^ lane[0] ^ RotateLeft(lane[1], 17) ^ RotateLeft(lane[2], 31) ^ RotateLeft(lane[3], 47));
}

#if defined(__x86_64__) || defined(__aarch64__)
// The CPU's CRC-32C instruction on a lane: the low 32 bits of `lane` taken
// in, the new 32 bits given out. The same function on both machines, so
// their checksums agree.
#if defined(__x86_64__)
#define MSGFIND_CRC_TARGET "sse4.2"
inline __attribute__((target(MSGFIND_CRC_TARGET))) uint64_t Crc32c(uint64_t lane, uint64_t word) {
  return _mm_crc32_u64(lane, word);
}
#else
// The CRC extension beyond AdvSIMD, written once as (GCC's extension name,
// its HWCAP bit): the same list gives the target attribute and the row's
// run-time check.
#define MSGFIND_ARM_CRC_FEATURES(feature) feature(crc, HWCAP_CRC32)
#define MSGFIND_ARM_CRC_EXTENSION(name, hwcap) "+" #name
#define MSGFIND_CRC_TARGET MSGFIND_ARM_CRC_FEATURES(MSGFIND_ARM_CRC_EXTENSION)
inline __attribute__((target(MSGFIND_CRC_TARGET))) uint64_t Crc32c(uint64_t lane, uint64_t word) {
  return __crc32cd(static_cast<uint32_t>(lane), word);
}
#endif

// The CPU's CRC-32C instruction: one a cycle when four lanes keep it busy.
__attribute__((target(MSGFIND_CRC_TARGET))) void CrcTake(ChecksumLanes& lanes, const char* p, size_t pieces) {
  uint64_t lane[4] = {lanes.lane[0], lanes.lane[1], lanes.lane[2], lanes.lane[3]};
  for (; pieces > 0; --pieces, p += kChecksumPiece) {
    for (size_t i = 0; i < 4; ++i) lane[i] = Crc32c(lane[i], Word(p + 8 * i));
  }
  for (size_t i = 0; i < 4; ++i) lanes.lane[i] = lane[i];
}

// The bits of a lane the CRC-32C instruction gives out.
constexpr int kCrcBits = 32;
constexpr uint64_t kCrcMask = (uint64_t{1} << kCrcBits) - 1;

// Two lanes' CRCs make one 64-bit word.
uint64_t CrcSum(const ChecksumLanes& lanes, uint64_t size) {
  const uint64_t* lane = lanes.lane;
  return Mix(size ^ (lane[0] & kCrcMask) ^ (lane[1] << kCrcBits)) ^
         RotateLeft((lane[2] & kCrcMask) | (lane[3] << kCrcBits), 29);
}

#endif

#if defined(__x86_64__)
// The fold. A lane of sixteen bytes A, its low word A0 and its high word
// A1 the coefficients of x^0..x^63 and x^64..x^127, takes the next sixteen
// bytes D for it as A0 K0 + A1 K1 + D, carry-less, where K0 = x^128 and
// K1 = x^192 modulo P, of degree 64: the lane stays congruent to
// A x^128 + D modulo P. Each lane is so, modulo P, the polynomial of the
// pieces it took, and two runs of bytes of one size end alike only where
// their difference in every lane is a multiple of P. Eight lanes, two in
// each of four accumulators that take one piece in turn, keep the
// multiplier busy.
// Its features, written once: the list gives the target attribute and the
// row's check.
#define MSGFIND_FOLD_FEATURES(first, then) first("avx2") then("pclmul") then("vpclmulqdq") then("avx512f")
#define MSGFIND_FOLD_FEATURE(feature) feature
#define MSGFIND_AND_FOLD_FEATURE(feature) "," feature
#define MSGFIND_FOLD_TARGET MSGFIND_FOLD_FEATURES(MSGFIND_FOLD_FEATURE, MSGFIND_AND_FOLD_FEATURE)

// P below its x^64: x^64 + x^62 + x^57 + ... + 1, ECMA-182's polynomial.
constexpr uint64_t kFoldPolynomial = 0x42f0e1eba9ea3693ULL;

// x^n modulo P.
constexpr uint64_t PowerModP(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; ++i) r = (r << 1) ^ ((r >> 63) != 0 ? kFoldPolynomial : 0);
  return r;
}
constexpr long long kFoldLow = static_cast<long long>(PowerModP(128));
constexpr long long kFoldHigh = static_cast<long long>(PowerModP(192));

constexpr size_t kFoldAccumulators = 4;                   // of 32 bytes, a piece's
constexpr size_t kFoldCount = ChecksumLanes::kWords - 1;  // the word that counts the pieces taken
static_assert(kFoldAccumulators * kChecksumPiece == kFoldCount * sizeof(uint64_t));

// One accumulator (two lanes) taking a piece.
__attribute__((target(MSGFIND_FOLD_TARGET))) inline __m256i FoldPiece(__m256i lanes, const char* p) {
  const __m256i k = _mm256_set_epi64x(kFoldHigh, kFoldLow, kFoldHigh, kFoldLow);
  const __m256i low = _mm256_clmulepi64_epi128(lanes, k, 0x00);
  const __m256i high = _mm256_clmulepi64_epi128(lanes, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(low, high), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Two accumulators side by side taking two pieces.
__attribute__((target(MSGFIND_FOLD_TARGET))) inline __m512i FoldPieces(__m512i lanes, const char* p) {
  const __m512i k =
      _mm512_set_epi64(kFoldHigh, kFoldLow, kFoldHigh, kFoldLow, kFoldHigh, kFoldLow, kFoldHigh, kFoldLow);
  const __m512i low = _mm512_clmulepi64_epi128(lanes, k, 0x00);
  const __m512i high = _mm512_clmulepi64_epi128(lanes, k, 0x11);
  return _mm512_ternarylogic_epi64(low, high, _mm512_loadu_si512(p), 0x96);  // the three xored
}

// Piece number `taken` into its accumulator.
__attribute__((target(MSGFIND_FOLD_TARGET))) inline void FoldOne(ChecksumLanes& lanes, uint64_t taken, const char* p) {
  uint64_t* const acc = lanes.lane + 4 * (taken % kFoldAccumulators);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc),
                      FoldPiece(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc)), p));
}

__attribute__((target(MSGFIND_FOLD_TARGET))) void FoldTake(ChecksumLanes& lanes, const char* p, size_t pieces) {
  uint64_t taken = lanes.lane[kFoldCount];
  // One piece at a time up to the first accumulator's turn, then four at a
  // time with the accumulators in two registers, then one at a time again.
  for (; pieces > 0 && taken % kFoldAccumulators != 0; --pieces, p += kChecksumPiece) FoldOne(lanes, taken++, p);
  if (pieces >= kFoldAccumulators) {
    __m512i first = _mm512_loadu_si512(lanes.lane);
    __m512i second = _mm512_loadu_si512(lanes.lane + 8);
    for (; pieces >= kFoldAccumulators; pieces -= kFoldAccumulators, taken += kFoldAccumulators) {
      first = FoldPieces(first, p);
      second = FoldPieces(second, p + 2 * kChecksumPiece);
      p += kFoldAccumulators * kChecksumPiece;
    }
    _mm512_storeu_si512(lanes.lane, first);
    _mm512_storeu_si512(lanes.lane + 8, second);
  }
  for (; pieces > 0; --pieces, p += kChecksumPiece) FoldOne(lanes, taken++, p);
  lanes.lane[kFoldCount] = taken;
}

// Every word of the sixteen lanes of "clmul" or "pairs" mixed in turn into
// one, after the number of bytes.
uint64_t SixteenLanesSum(const ChecksumLanes& lanes, uint64_t size) {
  uint64_t sum = Mix(size);
  for (size_t i = 0; i < kFoldCount; ++i) sum = Mix(sum ^ lanes.lane[i]);
  return sum;
}

// The pairs. Each piece's eight 32-bit words are taken two by two, each
// word plus a word of a fixed table (the key), and the two sums multiplied
// into 64 bits and added into a lane: four lanes a piece, the pieces going
// in turn to four groups of them. A change in one word of a pair changes
// its product unless the other word's sum is 0, one chance in 2^32. The
// key holds kPairChunk pieces' words, so pieces that far apart take the
// same words: after every kPairChunk pieces each lane is mixed by a
// bijection, and the same pieces in another order give other lanes. Two
// of the CPU's registers hold the sixteen lanes; each takes four pairs of
// two pieces with one multiply, several times as fast as the fold.
#define MSGFIND_PAIRS_FEATURES(first, then) first("avx512f") then("avx512dq")
#define MSGFIND_PAIRS_TARGET MSGFIND_PAIRS_FEATURES(MSGFIND_FOLD_FEATURE, MSGFIND_AND_FOLD_FEATURE)

constexpr size_t kPairGroups = 4;                         // of four lanes, a piece's
constexpr size_t kPairChunk = 32;                         // pieces with words of their own in the key
constexpr size_t kPairCount = ChecksumLanes::kWords - 1;  // the word that counts the pieces taken
static_assert(kPairGroups * kChecksumPiece / 8 == kPairCount && kPairChunk % kPairGroups == 0);

// The key: words of a fixed sequence (splitmix64's), eight a piece.
struct PairKey {
  alignas(64) uint32_t word[kPairChunk * kChecksumPiece / 4] = {};
  constexpr PairKey() {
    uint64_t x = 0;
    for (uint32_t& w : word) {
      x += 0x9e3779b97f4a7c15ULL;
      uint64_t z = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      w = static_cast<uint32_t>(z ^ (z >> 31));
    }
  }
};
constexpr PairKey kPairKey;

// The bijection of a lane after every kPairChunk pieces.
constexpr uint64_t kPairMix = 0xd6e8feb86659fd93ULL;
inline uint64_t PairMix(uint64_t lane) { return (lane ^ (lane >> 29)) * kPairMix; }

// Piece number `taken` into its group of lanes, one word at a time.
inline void PairOne(ChecksumLanes& lanes, uint64_t taken, const char* p) {
  uint64_t* const lane = lanes.lane + 4 * (taken % kPairGroups);
  const uint32_t* const key = kPairKey.word + 8 * (taken % kPairChunk);
  for (size_t i = 0; i < 4; ++i) {
    uint32_t first, second;
    std::memcpy(&first, p + 8 * i, 4);
    std::memcpy(&second, p + 8 * i + 4, 4);
    lane[i] += static_cast<uint64_t>(first + key[2 * i]) * static_cast<uint32_t>(second + key[2 * i + 1]);
  }
  if (taken % kPairChunk == kPairChunk - 1) {
    for (size_t i = 0; i < kPairCount; ++i) lanes.lane[i] = PairMix(lanes.lane[i]);
  }
}

// Two pieces' pairs at `p`, with their key words at `key`, as four lanes each.
// (The shift and the multiply are their zero-masked forms, with every lane
// kept: GCC 12's unmasked ones take an undefined source it then warns of.)
constexpr __mmask8 kAllLanes = 0xff;
__attribute__((target(MSGFIND_PAIRS_TARGET))) inline __m512i PairProducts(const char* p, const uint32_t* key) {
  const __m512i sums = _mm512_add_epi32(_mm512_loadu_si512(p), _mm512_loadu_si512(key));
  return _mm512_maskz_mul_epu32(kAllLanes, sums, _mm512_maskz_srli_epi64(kAllLanes, sums, 32));
}

__attribute__((target(MSGFIND_PAIRS_TARGET))) inline __m512i PairMixed(__m512i lanes) {
  return _mm512_maskz_mullo_epi64(kAllLanes, _mm512_xor_si512(lanes, _mm512_maskz_srli_epi64(kAllLanes, lanes, 29)),
                                  _mm512_set1_epi64(static_cast<long long>(kPairMix)));
}

__attribute__((target(MSGFIND_PAIRS_TARGET))) void PairsTake(ChecksumLanes& lanes, const char* p, size_t pieces) {
  uint64_t taken = lanes.lane[kPairCount];
  // One piece at a time up to the first group's turn, then four at a
  // time with the lanes in two registers, then one at a time again.
  for (; pieces > 0 && taken % kPairGroups != 0; --pieces, p += kChecksumPiece) PairOne(lanes, taken++, p);
  if (pieces >= kPairGroups) {
    __m512i first = _mm512_loadu_si512(lanes.lane);
    __m512i second = _mm512_loadu_si512(lanes.lane + 8);
    for (; pieces >= kPairGroups; pieces -= kPairGroups, p += kPairGroups * kChecksumPiece) {
      const uint32_t* const key = kPairKey.word + 8 * (taken % kPairChunk);
      first = _mm512_add_epi64(first, PairProducts(p, key));
      second = _mm512_add_epi64(second, PairProducts(p + 2 * kChecksumPiece, key + 16));
      taken += kPairGroups;
      if (taken % kPairChunk == 0) {
        first = PairMixed(first);
        second = PairMixed(second);
      }
    }
    _mm512_storeu_si512(lanes.lane, first);
    _mm512_storeu_si512(lanes.lane + 8, second);
  }
  for (; pieces > 0; --pieces, p += kChecksumPiece) PairOne(lanes, taken++, p);
  lanes.lane[kPairCount] = taken;
}

#define MSGFIND_CPU_HAS_FOLD(feature) __builtin_cpu_supports(feature)
#define MSGFIND_AND_CPU_HAS_FOLD(feature) &&__builtin_cpu_supports(feature)
bool HasFold() { return MSGFIND_FOLD_FEATURES(MSGFIND_CPU_HAS_FOLD, MSGFIND_AND_CPU_HAS_FOLD); }
bool HasPairs() { return MSGFIND_PAIRS_FEATURES(MSGFIND_CPU_HAS_FOLD, MSGFIND_AND_CPU_HAS_FOLD); }

bool HasCrc() { return __builtin_cpu_supports(MSGFIND_CRC_TARGET); }
#elif defined(__aarch64__)
bool HasCrc() { return HasHwcaps(0 MSGFIND_ARM_CRC_FEATURES(MSGFIND_ARM_HWCAP)); }
#endif

}  // namespace

void Checksum::Take(std::string_view bytes) {
  if (bytes.empty()) return;
  size_ += bytes.size();
  if (tail_size_ > 0) {
    const size_t fill = std::min(bytes.size(), kChecksumPiece - tail_size_);
    std::memcpy(tail_ + tail_size_, bytes.data(), fill);
    tail_size_ += fill;
    bytes.remove_prefix(fill);
    if (tail_size_ < kChecksumPiece) return;
    row_->take(lanes_, tail_, 1);
    tail_size_ = 0;
  }
  const size_t pieces = bytes.size() / kChecksumPiece;
  row_->take(lanes_, bytes.data(), pieces);
  tail_size_ = bytes.size() - pieces * kChecksumPiece;
  std::memcpy(tail_, bytes.data() + pieces * kChecksumPiece, tail_size_);
}

uint64_t Checksum::Sum() const {
  ChecksumLanes lanes = lanes_;
  if (tail_size_ > 0) {
    char last[kChecksumPiece] = {};
    std::memcpy(last, tail_, tail_size_);
    row_->take(lanes, last, 1);
  }
  return row_->sum(lanes, size_);
}

uint64_t ChecksumOf(const RecordChecksum& row, std::string_view bytes) {
  Checksum checksum(row);
  checksum.Take(bytes);
  return checksum.Sum();
}

namespace {

constexpr RecordChecksum kChecksums[] = {
    {"portable", Always, MultiplyTake, MultiplySum},
#if defined(__x86_64__) || defined(__aarch64__)
    {"crc", HasCrc, CrcTake, CrcSum},
#endif
#if defined(__x86_64__)
    {"clmul", HasFold, FoldTake, SixteenLanesSum},
    {"pairs", HasPairs, PairsTake, SixteenLanesSum},
#endif
};

}  // namespace

std::span<const RecordChecksum> AllRecordChecksums() { return kChecksums; }

const RecordChecksum& BestRecordChecksum() { return ChosenForTheRun(AllRecordChecksums()); }

}  // namespace msgfind
