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
};

}  // namespace

std::span<const RecordChecksum> AllRecordChecksums() { return kChecksums; }

const RecordChecksum& BestRecordChecksum() { return ChosenForTheRun(AllRecordChecksums()); }

}  // namespace msgfind
