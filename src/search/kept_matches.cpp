#include "search/kept_matches.h"

#include <cstring>
#include <memory>
#include <vector>

#include "search/checked_record.h"
#include "search/read_csv.h"
#include "search/record_checksum.h"
#include "search/result_line.h"

namespace msgfind {
namespace {

// Where a checked record lies in the export, and the checksum of all its
// bytes. A record read by the exact reader is kept as its row instead: a
// Place with kRow as its offset and the row's size, then the row's bytes.
struct Place {
  uint64_t offset;
  uint64_t checksum;
  uint64_t size;
};
constexpr uint64_t kRow = ~uint64_t{0};

// Records are read again in windows of up to this many bytes, taking in the
// gaps between records up to kGap: one read for many records of a dense export.
constexpr size_t kWindow = 256 << 10;
constexpr size_t kGap = 16 << 10;

void AppendPlace(std::string& batch, const Place& place) {
  batch.append(reinterpret_cast<const char*>(&place), sizeof place);
}

Place TakePlace(std::string_view& batch) {
  Place place;
  std::memcpy(&place, batch.data(), sizeof place);
  batch.remove_prefix(sizeof place);
  return place;
}

// Rows gathered into batches of whole rows for `write`: a batch is handed
// on before a row that might not fit, so a long row goes alone.
class RowBatches {
 public:
  explicit RowBatches(const std::function<bool(std::string_view)>& write)
      : write_(write), room_(KeptBatches::kBatchSize), batch_(new char[room_]) {}
  // Where to write a row of at most `most` bytes, its line feed included.
  char* Open(size_t most) {
    if (size_ + most > room_) Flush();
    if (most > room_) {
      room_ = most;
      batch_.reset(new char[room_]);
    }
    return batch_.get() + size_;
  }
  // Ends the row written from Open up to `end`, with a line feed.
  void Close(char* end) {
    *end++ = '\n';
    size_ = static_cast<size_t>(end - batch_.get());
  }
  void Flush() {
    if (size_ != 0 && !stopped_) stopped_ = !write_(std::string_view(batch_.get(), size_));
    size_ = 0;
  }
  bool stopped() const { return stopped_; }

 private:
  const std::function<bool(std::string_view)>& write_;
  size_t room_;
  std::unique_ptr<char[]> batch_;
  size_t size_ = 0;
  bool stopped_ = false;  // `write` wants no more
};

}  // namespace

KeptMatches::KeptMatches(const ExportFile& file, std::string_view wanted, std::string_view found_in,
                         size_t rows_in_memory, size_t places_in_memory)
    : file_(file),
      wanted_(wanted),
      found_in_(found_in),
      rows_in_memory_(rows_in_memory),
      rows_(KeptBatches::kMemoryBound),
      places_(places_in_memory),
      matches_{[this](std::string_view record, uint64_t offset) { KeepChecked(record, offset); },
               [this](const CsvRecord& record) { KeepRead(record); }} {
  AppendResultField(found_in_field_, found_in);
}

void KeptMatches::Failed(std::optional<std::string> failure) {
  if (failure && !failure_) failure_ = std::move(failure);
}

std::string KeptMatches::OutOfMemory() const {
  const std::optional<std::string>& spill = rows_.spill_failure() ? rows_.spill_failure() : places_.spill_failure();
  return OutOfMemoryText(spill.value_or(""));
}

bool KeptMatches::ByPlace() {
  // Past the bound, an export that can be read again keeps places only.
  if (!by_place_ && file_.rereadable() && rows_.memory_bytes() >= rows_in_memory_) by_place_ = true;
  return by_place_;
}

void KeptMatches::KeepChecked(std::string_view record, uint64_t offset) {
  if (failure_) return;
  if (ByPlace()) {
    const Place place{offset, RecordChecksum(record), record.size()};
    Failed(places_.Keep(sizeof place, [&](std::string& batch) { AppendPlace(batch, place); }));
    return;
  }
  Failed(rows_.Keep(CheckedRowRoom(record, found_in_field_) + 1, [&](std::string& batch) {
    AppendCheckedRow(batch, record, found_in_field_);
    batch += '\n';
  }));
}

void KeptMatches::KeepRead(const CsvRecord& record) {
  if (failure_ || record.size() < kSearchedFields) return;  // a short export is turned away once read
  const DiscordCSV message = ToDiscordCSV(record);
  const size_t most = ResultLineRoom(message, found_in_) + 1;
  if (ByPlace()) {
    Failed(places_.Keep(sizeof(Place) + most, [&](std::string& batch) {
      const size_t at = batch.size();
      AppendPlace(batch, {kRow, 0, 0});
      AppendResultLine(batch, message, found_in_);
      const Place place{kRow, 0, batch.size() - at - sizeof(Place)};
      std::memcpy(batch.data() + at, &place, sizeof place);
    }));
    return;
  }
  Failed(rows_.Keep(most, [&](std::string& batch) {
    AppendResultLine(batch, message, found_in_);
    batch += '\n';
  }));
}

std::optional<std::string> KeptMatches::WriteTo(const std::function<bool(std::string_view)>& write) const {
  // Nothing of an export that changed since it was opened goes out, and
  // nothing read again reaches a row unless it is the record validated.
  if (std::optional<std::string> changed = file_.CheckUnchanged()) return changed;
  bool stopped = false;
  if (std::optional<std::string> failure = rows_.ForEach([&](std::string_view batch) {
        if (!stopped) stopped = !write(batch);
      })) {
    return failure;
  }
  if (places_.empty() || stopped) return std::nullopt;

  RowBatches rows(write);
  std::vector<char> window;    // the bytes read again, and 64 more that taking a record apart may read
  std::vector<Place> waiting;  // checked records in the window, in order
  uint64_t window_begin = 0;
  std::optional<std::string> failure;
  const auto read_window = [&] {
    if (waiting.empty() || failure) return;
    const size_t span = waiting.back().offset + waiting.back().size - window_begin;
    if (window.size() < span + 64) window.resize(span + 64);
    failure = file_.ReadAt(window.data(), span, window_begin);
    // A change anywhere in the export stops its rows at once, before any
    // row of this window goes out.
    if (!failure) failure = file_.CheckUnchanged();
    for (const Place& place : waiting) {
      if (failure) break;
      const std::string_view record(window.data() + (place.offset - window_begin), place.size);
      if (RecordChecksum(record) != place.checksum || !FirstFieldEquals(record, wanted_)) {
        failure = file_.ChangedText();
        break;
      }
      rows.Close(PutCheckedRow(rows.Open(CheckedRowRoom(record, found_in_field_) + 1), record, found_in_field_));
    }
    waiting.clear();
  };
  std::optional<std::string> spill = places_.ForEach([&](std::string_view batch) {
    while (!batch.empty() && !failure && !rows.stopped()) {
      const Place place = TakePlace(batch);
      if (place.offset == kRow) {
        read_window();
        if (failure) break;
        char* const row = rows.Open(place.size + 1);
        std::memcpy(row, batch.data(), place.size);
        rows.Close(row + place.size);
        batch.remove_prefix(place.size);
        continue;
      }
      if (!waiting.empty() && (place.offset + place.size - window_begin > kWindow ||
                               place.offset - (waiting.back().offset + waiting.back().size) > kGap)) {
        read_window();
      }
      if (waiting.empty()) window_begin = place.offset;
      waiting.push_back(place);
    }
  });
  read_window();
  if (failure) return failure;
  if (spill) return spill;
  rows.Flush();
  return std::nullopt;
}

}  // namespace msgfind
