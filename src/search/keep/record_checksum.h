// The checksum of a stretch of records kept by their place in the export
// (kept_record.h): every byte of it counts, so records read again that are
// not byte for byte the records that were validated are noticed, wherever
// they were rewritten.
#pragma once

#include <cstdint>
#include <string_view>

namespace msgfind {

// A 64-bit checksum of `bytes` and their number, from four lanes of
// eight-byte words run side by side, with the fastest kernel's function
// (scan/kernels.h): the CPU's CRC-32C instruction where the kernel has it,
// else PortableRecordChecksum. A record changed in any of its bytes keeps its
// checksum only by a chance of about one in 2^32 or less. Taken over a
// stretch of records, not each, it runs at the instruction's pace: per
// record, the end of the loop costs about as much again as a record's
// bytes. One process compares only checksums it made itself.
uint64_t RecordChecksum(std::string_view bytes);

// The same from multiplications of each lane by an odd constant, on any
// CPU: a change in one lane's words alone always changes the checksum.
uint64_t PortableRecordChecksum(std::string_view bytes);

#if defined(__x86_64__)
// The same with the CRC-32C instruction of SSE4.2.
uint64_t CrcRecordChecksum(std::string_view bytes);
#endif

}  // namespace msgfind
