// The checksum of a record kept by its place in the export: every byte of
// it counts, so a record read again that is not byte for byte the record
// that was validated is noticed, wherever it was rewritten.
#pragma once

#include <cstdint>
#include <string_view>

namespace msgfind {

// A 64-bit hash of `bytes` and their number. Four lanes of eight-byte words,
// each word folded in by a multiplication that is a bijection of the lane,
// so two records that differ in a single word never give the same lane;
// the lanes run side by side, about eight bytes a cycle.
uint64_t RecordChecksum(std::string_view bytes);

}  // namespace msgfind
