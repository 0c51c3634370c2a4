// How the matching records kept by place are laid out in the places' spill
// queue, with the writers and the reader. One unit is either
//   - a stretch of checked records: a StretchHead {the offset of its first
//     byte in the export, the checksum of all its bytes, its size, the
//     number of matching records in it, whether the scan that checked its
//     last ones found matches as often as not (MixedShare)}. A stretch
//     runs from the first matching record's first byte to the last one's
//     line end, the records between them included, all bytes the scanner
//     checked one after another, and is read again from the export whole,
//     its matching records found again from its start, a record start
//     outside quotes (rows/matching_rows.h);
//   - a record the exact reader read: a StretchHead {kRowMarker, 0, the
//     row's size, 0, 0}, then the row's bytes (its result line and its
//     line feed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace msgfind {

// Checked records are kept by place in stretches of up to kStretch bytes
// whose matching records lie at most kGap apart, and read again in windows
// of up to kWindow bytes taking in the gaps between stretches up to kGap:
// one head and one checksum for many records, and one read for many
// stretches of a dense export. A stretch ends only past kGap or kStretch,
// or where the scanner hands over to the exact reader (or scans a buffer
// with no match in it, a buffer being wider than kGap), so an export the
// scanner reads whole keeps at most a head for every kGap bytes: under
// 1 MiB of heads per GiB of export, however its matching records lie.
inline constexpr size_t kStretch = 64 << 10;
inline constexpr size_t kWindow = 256 << 10;
inline constexpr size_t kGap = 48 << 10;

struct StretchHead {
  uint64_t offset;       // where the stretch starts in the export, or kRowMarker
  uint64_t checksum;     // the checksum of the stretch's bytes (record_checksum.h); 0 for a row
  uint64_t size;         // the stretch's bytes; or the row's
  uint32_t count;        // the matching records in the stretch; 0 for a row
  uint32_t mixed_share;  // 1 where the scan found matches as often as not, else 0
};

static_assert(kGap <= kStretch && kStretch <= kWindow, "a stretch fits a window");
static_assert(kStretch < (uint64_t{1} << 32), "a stretch's count of records fits its head");
static_assert((1ULL << 30) / kGap * sizeof(StretchHead) < (1ULL << 20), "under 1 MiB of heads per GiB of export");

// The offset of a StretchHead that is followed by its row.
inline constexpr uint64_t kRowMarker = ~uint64_t{0};

inline void AppendStretch(std::string& batch, const StretchHead& head) {
  batch.append(reinterpret_cast<const char*>(&head), sizeof head);
}

// Appends a row unit: the row that `append_row` appends to `batch`, after
// its head.
template <class AppendRow>
void AppendRowUnit(std::string& batch, AppendRow&& append_row) {
  const size_t at = batch.size();
  StretchHead head{kRowMarker, 0, 0, 0, 0};
  batch.append(reinterpret_cast<const char*>(&head), sizeof head);
  append_row(batch);
  head.size = batch.size() - at - sizeof head;
  std::memcpy(batch.data() + at, &head, sizeof head);
}

// A unit taken from the front of a batch of whole units.
struct KeptUnit {
  StretchHead head;
  std::string_view row;  // for a row unit: its bytes
};

inline KeptUnit TakeKeptUnit(std::string_view& batch) {
  KeptUnit unit{};
  std::memcpy(&unit.head, batch.data(), sizeof unit.head);
  batch.remove_prefix(sizeof unit.head);
  if (unit.head.offset == kRowMarker) {
    unit.row = batch.substr(0, unit.head.size);
    batch.remove_prefix(unit.head.size);
  }
  return unit;
}

}  // namespace msgfind
