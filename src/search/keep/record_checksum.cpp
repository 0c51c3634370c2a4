#include "search/keep/record_checksum.h"

#include <cstddef>
#include <cstring>

namespace msgfind {
namespace {

inline uint64_t Word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline uint64_t RotateLeft(uint64_t x, int by) { return (x << by) | (x >> (64 - by)); }

// Odd constants: multiplying by one is a bijection of 64-bit words.
constexpr uint64_t kLaneOdd[4] = {0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL,
                                  0xd6e8feb86659fd93ULL};

struct Lanes {
  uint64_t lane[4];
  // Folds in the 32 bytes at `p`, one word a lane.
  void Take(const char* p) {
    for (size_t i = 0; i < 4; ++i) lane[i] = (lane[i] ^ Word(p + 8 * i)) * kLaneOdd[i];
  }
};

// Spreads every bit of `h` over all of it; a bijection.
inline uint64_t Mix(uint64_t h) {
  h ^= h >> 32;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 29;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 32);
}

}  // namespace

uint64_t RecordChecksum(std::string_view bytes) {
  const char* p = bytes.data();
  const size_t n = bytes.size();
  Lanes lanes{{n, ~n, n << 1, n >> 1}};
  if (n >= 32) {
    // Whole 32-byte pieces, then the last 32 bytes, which may overlap the
    // piece before: no copy and no loop over the last few bytes.
    const char* const last = p + n - 32;
    for (; p < last; p += 32) lanes.Take(p);
    lanes.Take(last);
  } else {
    char piece[32] = {};
    std::memcpy(piece, p, n);
    lanes.Take(piece);
  }
  // Each step of the fold is a bijection of any one lane, the others fixed.
  const uint64_t* const l = lanes.lane;
  return Mix(l[0] ^ RotateLeft(l[1], 17) ^ RotateLeft(l[2], 31) ^ RotateLeft(l[3], 47));
}

}  // namespace msgfind
