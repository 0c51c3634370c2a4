// The checksum of a stretch of records kept by their place in the export
// (kept_record.h): every byte of it counts, so records read again that are
// not byte for byte the records that were validated are noticed, wherever
// they were rewritten.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace msgfind {

// The checksums are a table of their own, apart from the kernels' (whose
// rows differ in the classifier): a search takes the fastest this CPU runs
// (BestRecordChecksum, asked once per run) and uses it alone, so one
// process compares only checksums it made itself. Each is a 64-bit
// checksum of `bytes` and their number, from four lanes of eight-byte words
// run side by side; a record changed in any of its bytes keeps its
// checksum only by a chance of about one in 2^32 or less. Taken over a
// stretch of records, not each, it runs at the pace of its instruction:
// per record, the end of the loop costs about as much again as a record's
// bytes.
//
// From multiplications of each lane by an odd constant, on any CPU: a change in one lane's words alone always changes
// the checksum.
uint64_t PortableRecordChecksum(std::string_view bytes);

#if defined(__x86_64__) || defined(__aarch64__)
// With the CPU's CRC-32C instruction (SSE4.2's on x86-64, the CRC
// extension's on arm64; the same checksum on both): one a cycle when four
// lanes keep it busy.
uint64_t CrcRecordChecksum(std::string_view bytes);
#endif

// A row of the checksum table.
struct RecordChecksum {
  std::string_view name;              // in letters, digits and '_': it goes into test names
  bool (*supported)();                // this build and this CPU can run it
  uint64_t (*sum)(std::string_view);  // one of the functions above
};

// Every checksum of this build, the portable one first and the fastest last.
std::span<const RecordChecksum> AllRecordChecksums();

// The fastest checksum this CPU runs: the last row it supports, chosen at
// the first call.
const RecordChecksum& BestRecordChecksum();

}  // namespace msgfind
