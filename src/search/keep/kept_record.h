// How the matching records kept by place are laid out in the places' spill
// queue, with the writers and the reader. One unit is either
//   - a stretch of checked records: a StretchHead {the offset of its first
//     byte in the export, the checksum of all its bytes, its size, the
//     number of records}, then a RecordSpan (take_apart.h) for each record,
//     where it starts in the stretch and its size. A stretch runs from the first
//     record's first byte to the last record's line end, the bytes between
//     its records included, and is read again from the export whole;
//   - a record the exact reader read: a StretchHead {kRowMarker, 0, the
//     row's size, 0}, then the row's bytes (its result line and its line
//     feed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "search/scan/take_apart.h"

namespace msgfind {

// Checked records are kept by place in stretches of up to kStretch bytes
// whose records lie at most kGap apart, and read again in windows of up to
// kWindow bytes taking in the gaps between stretches up to kGap: one
// checksum for many records, and one read for many stretches of a dense
// export.
inline constexpr size_t kStretch = 64 << 10;
inline constexpr size_t kWindow = 256 << 10;
inline constexpr size_t kGap = 16 << 10;

struct StretchHead {
  uint64_t offset;    // where the stretch starts in the export, or kRowMarker
  uint64_t checksum;  // the run's checksum of the stretch's bytes (scan/record_checksum.h); 0 for a row
  uint64_t size;      // the stretch's bytes; or the row's
  uint64_t count;     // the records in the stretch; 0 for a row
};

// The offset of a StretchHead that is followed by its row.
inline constexpr uint64_t kRowMarker = ~uint64_t{0};

// The most bytes the unit of a stretch of `count` records takes.
inline constexpr size_t StretchUnit(size_t count) { return sizeof(StretchHead) + count * sizeof(RecordSpan); }

inline void AppendStretch(std::string& batch, const StretchHead& head, std::span<const RecordSpan> places) {
  batch.append(reinterpret_cast<const char*>(&head), sizeof head);
  batch.append(reinterpret_cast<const char*>(places.data()), places.size_bytes());
}

// Appends a row unit: the row that `append_row` appends to `batch`, after
// its head.
template <class AppendRow>
void AppendRowUnit(std::string& batch, AppendRow&& append_row) {
  const size_t at = batch.size();
  StretchHead head{kRowMarker, 0, 0, 0};
  batch.append(reinterpret_cast<const char*>(&head), sizeof head);
  append_row(batch);
  head.size = batch.size() - at - sizeof head;
  std::memcpy(batch.data() + at, &head, sizeof head);
}

// A unit taken from the front of a batch of whole units.
struct KeptUnit {
  StretchHead head;
  std::string_view places;  // for a stretch: its RecordSpans, as they are in the batch
  std::string_view row;     // for a row unit: its bytes
};

inline KeptUnit TakeKeptUnit(std::string_view& batch) {
  KeptUnit unit{};
  std::memcpy(&unit.head, batch.data(), sizeof unit.head);
  batch.remove_prefix(sizeof unit.head);
  if (unit.head.offset == kRowMarker) {
    unit.row = batch.substr(0, unit.head.size);
    batch.remove_prefix(unit.head.size);
  } else {
    unit.places = batch.substr(0, unit.head.count * sizeof(RecordSpan));
    batch.remove_prefix(unit.places.size());
  }
  return unit;
}

// The i-th RecordSpan of a stretch's places.
inline RecordSpan PlaceAt(std::string_view places, size_t i) {
  RecordSpan place;
  std::memcpy(&place, places.data() + i * sizeof place, sizeof place);
  return place;
}

}  // namespace msgfind
