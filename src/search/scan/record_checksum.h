// The checksum of a stretch of records kept by their place in the export
// (kept_record.h): every byte of it counts, so records read again that are
// not byte for byte the records that were validated are noticed, wherever
// they were rewritten.
#pragma once

#include <cstdint>
#include <string_view>

namespace msgfind {

// The checksums are a column of the kernel table (kernels.h): each kernel
// takes one of the functions below, and a search uses its kernel's alone,
// so one process compares only checksums it made itself. Each is a 64-bit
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

}  // namespace msgfind
