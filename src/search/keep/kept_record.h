// How a matching record kept by place is laid out in the places' spill
// queue, with its writers and its reader. One kept record is one unit:
//   - a checked record: a Place {its offset in the export, the checksum of
//     all its bytes, its size}; the record itself is read again from the
//     export;
//   - a record the exact reader read: a Place {kRowMarker, 0, the row's
//     size}, then the row's bytes (its result line, without a line end).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace msgfind {

struct Place {
  uint64_t offset;    // where the record starts in the export, or kRowMarker
  uint64_t checksum;  // RecordChecksum of the record's bytes; 0 for a row
  uint64_t size;      // the record's bytes, line end included; or the row's
};

// The offset of a Place that is followed by its row.
inline constexpr uint64_t kRowMarker = ~uint64_t{0};

// The most bytes a checked record's unit takes.
inline constexpr size_t kPlaceUnit = sizeof(Place);

inline void AppendPlace(std::string& batch, const Place& place) {
  batch.append(reinterpret_cast<const char*>(&place), sizeof place);
}

// Appends a row unit: the row that `append_row` appends to `batch`, after
// its Place.
template <class AppendRow>
void AppendRowUnit(std::string& batch, AppendRow&& append_row) {
  const size_t at = batch.size();
  AppendPlace(batch, {kRowMarker, 0, 0});
  append_row(batch);
  const Place place{kRowMarker, 0, batch.size() - at - sizeof(Place)};
  std::memcpy(batch.data() + at, &place, sizeof place);
}

// A kept record taken from the front of a batch of whole units.
struct KeptRecord {
  Place place;
  std::string_view row;  // for a row unit: its bytes
};

inline KeptRecord TakeKeptRecord(std::string_view& batch) {
  KeptRecord kept{};
  std::memcpy(&kept.place, batch.data(), sizeof kept.place);
  batch.remove_prefix(sizeof kept.place);
  if (kept.place.offset == kRowMarker) {
    kept.row = batch.substr(0, kept.place.size);
    batch.remove_prefix(kept.place.size);
  }
  return kept;
}

}  // namespace msgfind
