// The checksum of a record kept by its place in the export: every byte of
// it counts, so a record read again that is not byte for byte the record
// that was validated is noticed, wherever it was rewritten.
#pragma once

#include <cstdint>
#include <string_view>

namespace msgfind {

// A 64-bit hash of `bytes` and their number. Four lanes of eight-byte words,
// each word folded in by a multiplication that is a bijection of the lane,
// and the lanes folded together by bijections of each, so a record changed
// in any of its bytes keeps its checksum only by a chance of about one in
// 2^64. The lanes run side by side, several bytes a cycle; per record the
// end of the loop costs about as much again as its bytes.
uint64_t RecordChecksum(std::string_view bytes);

}  // namespace msgfind
