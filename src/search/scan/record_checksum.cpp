#include "search/scan/record_checksum.h"

#include <cstddef>
#include <cstring>

#include "search/scan/block_masks.h"
#include "search/scan/last_supported.h"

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

// Folds a record into four lanes, 32 bytes at a time with one word a lane:
// its whole 32-byte pieces, then its last 32 bytes, which may overlap the
// piece before (no copy, no loop over the last few bytes); a record shorter
// than a piece is folded in as one piece padded with zeros. The lanes start
// from the size, which tells a record from the same bytes with zeros after.
template <class Lanes>
inline uint64_t Fold(std::string_view bytes) {
  const char* p = bytes.data();
  const size_t n = bytes.size();
  Lanes lanes(n);
  if (n >= 32) {
    const char* const last = p + n - 32;
    for (; p < last; p += 32) lanes.Take(p);
    lanes.Take(last);
  } else {
    char piece[32] = {};
    std::memcpy(piece, p, n);
    lanes.Take(piece);
  }
  return lanes.Sum();
}

// Each word multiplied into its lane by an odd constant, a bijection of
// the lane, and the lanes folded together by bijections of each.
struct MultiplyLanes {
  static constexpr uint64_t kOdd[4] = {0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL,
                                       0xd6e8feb86659fd93ULL};
  uint64_t lane[4];
  explicit MultiplyLanes(uint64_t n) : lane{n, ~n, n << 1, n >> 1} {}
  void Take(const char* p) {
    for (size_t i = 0; i < 4; ++i) lane[i] = (lane[i] ^ Word(p + 8 * i)) * kOdd[i];
  }
  uint64_t Sum() const {
    return Mix(lane[0] ^ RotateLeft(lane[1], 17) ^ RotateLeft(lane[2], 31) ^ RotateLeft(lane[3], 47));
  }
};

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
#define MSGFIND_CRC_TARGET MSGFIND_ARM_CRC_TARGET
inline __attribute__((target(MSGFIND_CRC_TARGET))) uint64_t Crc32c(uint64_t lane, uint64_t word) {
  return __crc32cd(static_cast<uint32_t>(lane), word);
}
#endif

// The CPU's CRC-32C instruction: one a cycle when four lanes keep it busy.
struct CrcLanes {
  uint64_t lane[4];
  explicit CrcLanes(uint64_t n) : lane{n, ~n, RotateLeft(n, 32), ~RotateLeft(n, 32)} {}
  __attribute__((target(MSGFIND_CRC_TARGET))) void Take(const char* p) {
    for (size_t i = 0; i < 4; ++i) lane[i] = Crc32c(lane[i], Word(p + 8 * i));
  }
  uint64_t Sum() const { return Mix(lane[0] | (lane[1] << 32)) ^ RotateLeft(lane[2] | (lane[3] << 32), 29); }
};

#endif

#if defined(__x86_64__)
bool HasCrc() { return __builtin_cpu_supports(MSGFIND_CRC_TARGET); }
#elif defined(__aarch64__)
bool HasCrc() { return HasHwcaps(0 MSGFIND_ARM_CRC_FEATURES(MSGFIND_ARM_HWCAP)); }
#endif

}  // namespace

uint64_t PortableRecordChecksum(std::string_view bytes) { return Fold<MultiplyLanes>(bytes); }

#if defined(__x86_64__) || defined(__aarch64__)
__attribute__((target(MSGFIND_CRC_TARGET), flatten)) uint64_t CrcRecordChecksum(std::string_view bytes) {
  return Fold<CrcLanes>(bytes);
}
#endif

namespace {

constexpr RecordChecksum kChecksums[] = {
    {"portable", Always, PortableRecordChecksum},
#if defined(__x86_64__) || defined(__aarch64__)
    {"crc", HasCrc, CrcRecordChecksum},
#endif
};

}  // namespace

std::span<const RecordChecksum> AllRecordChecksums() { return kChecksums; }

const RecordChecksum& BestRecordChecksum() { return ChosenForTheRun(AllRecordChecksums()); }

}  // namespace msgfind
