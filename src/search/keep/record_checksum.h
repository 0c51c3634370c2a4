// The checksum of a stretch of records kept by their place in the export
// (kept_record.h): every byte of it counts, so records read again that are
// not byte for byte the records that were validated are noticed, wherever
// they were rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace msgfind {

// The checksums are a table of their own, apart from the kernels' (whose
// rows differ in the classifier): a search takes the fastest this CPU runs
// (BestRecordChecksum, asked once per run) and uses it alone, so one
// process compares only checksums it made itself. Each is a 64-bit
// checksum of some bytes and their number, from lanes of words run side
// by side (four or sixteen of eight bytes, or eight of sixteen), the last
// piece padded with zeros; a record changed in any of its bytes keeps its
// checksum only by a chance of about one in 2^32 or less. It is taken over
// a stretch of records, not each record. The bytes may come in pieces of
// any size, as a stretch grows while the export is read (Checksum below):
// the sum is the same as of all the bytes at once.

// The lanes of a checksum, part way through its bytes: the first four words
// serve every row; the rows that take four pieces side by side ("clmul",
// "pairs") hold their lanes in the first sixteen and count the pieces
// taken in the last, so that each piece goes to the same lanes however the
// bytes were handed.
struct ChecksumLanes {
  static constexpr size_t kWords = 17;
  uint64_t lane[kWords] = {0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL, 0xa4093822299f31d0ULL, 0x082efa98ec4e6c89ULL};
};

// A row of the checksum table.
struct RecordChecksum {
  std::string_view name;  // in letters, digits and '_': it goes into test names
  bool (*supported)();    // this build and this CPU can run it
  // Folds `pieces` whole pieces of kChecksumPiece bytes at `bytes` into `lanes`.
  void (*take)(ChecksumLanes& lanes, const char* bytes, size_t pieces);
  // The checksum of `size` bytes whose pieces made `lanes`.
  uint64_t (*sum)(const ChecksumLanes& lanes, uint64_t size);
};

inline constexpr size_t kChecksumPiece = 32;

// A checksum of one row taken over bytes handed piece after piece; a copy
// is the checksum so far, to be taken on from there.
class Checksum {
 public:
  explicit Checksum(const RecordChecksum& row) : row_(&row) {}
  // Takes `bytes` after those taken so far.
  void Take(std::string_view bytes);
  // The checksum of every byte taken.
  uint64_t Sum() const;

 private:
  const RecordChecksum* row_;
  ChecksumLanes lanes_;
  char tail_[kChecksumPiece];  // the bytes past the last whole piece
  size_t tail_size_ = 0;
  uint64_t size_ = 0;  // every byte taken
};

// The checksum of `bytes` with `row`.
uint64_t ChecksumOf(const RecordChecksum& row, std::string_view bytes);

// Every checksum of this build: "portable", from multiplications of each
// lane by an odd constant, on any CPU (a change in one lane's words alone
// always changes the checksum); then, on x86-64 and arm64, "crc", with the
// CPU's CRC-32C instruction (SSE4.2's on x86-64, the CRC extension's on
// arm64; the same checksum on both), one a cycle when four lanes keep it
// busy; then, on x86-64 with AVX-512 and VPCLMULQDQ, "clmul": the bytes as
// polynomials over GF(2), folded modulo one of degree 64 by the carry-less
// multiply in eight lanes of sixteen bytes, two pieces an instruction,
// about half as fast again as the CRC instruction; then, on x86-64 with
// AVX-512 (F and DQ), "pairs": the 32-bit words of each piece, each plus a
// word of a fixed table, multiplied two by two into sixteen lanes of
// eight bytes, two pieces a multiply, about two and a half times as fast
// as the fold. The portable one first and the fastest last.
std::span<const RecordChecksum> AllRecordChecksums();

// The fastest checksum this CPU runs: the last row it supports, chosen at
// the first call.
const RecordChecksum& BestRecordChecksum();

}  // namespace msgfind
