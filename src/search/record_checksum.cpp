#include "search/record_checksum.h"

#include <cstddef>
#include <cstring>

namespace msgfind {
namespace {

inline uint64_t Word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Odd constants: multiplying by one is a bijection of 64-bit words.
constexpr uint64_t kLaneOdd[4] = {0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL,
                                  0xd6e8feb86659fd93ULL};

// Spreads every bit of `h` over all of it.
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
  size_t n = bytes.size();
  uint64_t lane[4] = {n, ~n, n << 1, n >> 1};
  for (; n >= 32; p += 32, n -= 32) {
    for (size_t i = 0; i < 4; ++i) lane[i] = (lane[i] ^ Word(p + 8 * i)) * kLaneOdd[i];
  }
  // The last bytes in zero-filled words; the size, folded in first, tells
  // a record from the same record with zero bytes after it.
  char tail[32] = {};
  std::memcpy(tail, p, n);
  for (size_t i = 0; i < 4; ++i) lane[i] = (lane[i] ^ Word(tail + 8 * i)) * kLaneOdd[i];
  return Mix(Mix(Mix(Mix(lane[0]) ^ lane[1]) ^ lane[2]) ^ lane[3]);
}

}  // namespace msgfind
