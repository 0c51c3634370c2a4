#include "search/keep/kept_matches.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "common/failure_text.h"
#include "search/keep/kept_record.h"
#include "search/result_line.h"
#include "search/scan/fast_scan.h"
#include "search/scan/record_checksum.h"
#include "search/scan/take_apart.h"

namespace msgfind {
namespace {

// Checked records are kept by place in stretches of up to kStretch bytes
// whose records lie at most kGap apart, and read again in windows of up to
// kWindow bytes taking in the gaps between stretches up to kGap: one
// checksum for many records, and one read for many stretches of a dense
// export.
constexpr size_t kStretch = 64 << 10;
constexpr size_t kWindow = 256 << 10;
constexpr size_t kGap = 16 << 10;

// Rows gathered into batches of whole rows for `write`: a batch is handed
// on before a row that might not fit, so a long row goes alone.
class RowBatches {
 public:
  explicit RowBatches(const RowWriter& write) : write_(write), room_(SpillQueue::kBatchSize), batch_(new char[room_]) {}
  // Where to write a row of at most `most` bytes, its line feed included.
  char* Reserve(size_t most) {
    if (size_ + most > room_) Flush();
    if (most > room_) {
      room_ = most;
      batch_.reset(new char[room_]);
    }
    return batch_.get() + size_;
  }
  // Ends the rows written from Reserve up to `end`, each with its line feed.
  void Commit(const char* end) { size_ = static_cast<size_t>(end - batch_.get()); }
  void Flush() {
    if (size_ != 0 && !stopped_) stopped_ = !write_(std::string_view(batch_.get(), size_));
    size_ = 0;
  }
  bool stopped() const { return stopped_; }

 private:
  const RowWriter& write_;
  size_t room_;
  std::unique_ptr<char[]> batch_;
  size_t size_ = 0;
  bool stopped_ = false;  // `write` wants no more
};

// The stretches of checked records in one window of the export, read again
// in one read: each must be the stretch validated before the rows of its
// records are batched.
class WindowReadAgain {
 public:
  WindowReadAgain(const ExportFile& file, const Kernel& kernel, uint64_t (*checksum)(std::string_view),
                  std::string_view wanted, const RowSuffix& suffix, RowBatches& rows)
      : file_(file), kernel_(kernel), checksum_(checksum), wanted_(wanted), suffix_(suffix), rows_(rows) {}

  // Adds a stretch, first writing the window when it lies outside.
  void Add(const StretchHead& head, std::string_view places) {
    if (!heads_.empty() && (head.offset + head.size - begin_ > kWindow ||
                            head.offset - (heads_.back().offset + heads_.back().size) > kGap)) {
      Write();
    }
    if (heads_.empty()) begin_ = head.offset;
    heads_.push_back(head);
    for (size_t i = 0; i < head.count; ++i) places_.push_back(PlaceAt(places, i));
  }

  // Reads the window of the stretches added and batches their rows.
  void Write() {
    if (heads_.empty() || failure_) return;
    const size_t span = heads_.back().offset + heads_.back().size - begin_;
    if (bytes_.size() < span + kReadPast) bytes_.resize(span + kReadPast);
    failure_ = file_.ReadAt(bytes_.data(), span, begin_);
    // A change anywhere in the export stops its rows at once, before any
    // row of this window goes out.
    if (!failure_) failure_ = file_.CheckUnchanged();
    const RecordSpan* places = places_.data();
    for (const StretchHead& head : heads_) {
      if (failure_) break;
      failure_ = WriteStretch(head, std::span<const RecordSpan>(places, head.count));
      places += head.count;
    }
    heads_.clear();
    places_.clear();
  }

  const std::optional<std::string>& failure() const { return failure_; }

 private:
  // Batches the rows of the records of one stretch in the window read.
  std::optional<std::string> WriteStretch(const StretchHead& head, std::span<const RecordSpan> places) {
    const std::string_view stretch(bytes_.data() + (head.offset - begin_), head.size);
    if (checksum_(stretch) != head.checksum) return file_.ChangedText();
    for (const RecordSpan& place : places) {
      if (!FirstFieldIs(wanted_, stretch.data() + place.begin, place.size)) return file_.ChangedText();
    }
    const CheckedRun run{stretch.data(), head.offset, places};
    rows_.Commit(kernel_.put_rows(run, suffix_.bytes(), rows_.Reserve(RowsRoom(run, suffix_.bytes()))));
    return std::nullopt;
  }

  const ExportFile& file_;
  const Kernel& kernel_;
  uint64_t (*const checksum_)(std::string_view);
  const WantedField wanted_;
  const RowSuffix& suffix_;
  RowBatches& rows_;
  std::vector<char> bytes_;         // the window, and the kReadPast bytes that taking a record apart may read
  std::vector<StretchHead> heads_;  // the stretches in the window, in order
  std::vector<RecordSpan> places_;  // their records, in order
  uint64_t begin_ = 0;              // the window's offset in the export
  std::optional<std::string> failure_;
};

}  // namespace

KeptMatches::KeptMatches(const ExportFile& file, const Kernel& kernel, std::string_view wanted,
                         std::string_view found_in, size_t rows_in_memory, size_t places_in_memory)
    : file_(file),
      kernel_(kernel),
      checksum_(BestRecordChecksum().sum),
      wanted_(wanted),
      found_in_(found_in),
      suffix_(found_in),
      rows_in_memory_(rows_in_memory),
      rows_(SpillQueue::kMemoryBound),
      places_(places_in_memory) {}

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

void KeptMatches::KeepChecked(const CheckedRun& run) {
  if (failure_) return;
  if (!ByPlace()) {
    // The run's rows as one unit, built at once.
    const size_t most = RowsRoom(run, suffix_.bytes());
    Failed(rows_.Keep(most, [&](std::string& batch) {
      const size_t start = batch.size();
      batch.resize(start + most);
      batch.resize(static_cast<size_t>(kernel_.put_rows(run, suffix_.bytes(), batch.data() + start) - batch.data()));
    }));
    return;
  }
  for (size_t kept = 0; kept < run.records.size() && !failure_;) kept += KeepStretch(run, kept);
}

size_t KeptMatches::KeepStretch(const CheckedRun& run, size_t from) {
  // The records of a run lie in the buffer as they lie in the export
  // (read/export_reader.h), so the bytes between two of them are the
  // export's.
  const std::span<const RecordSpan> records = run.records.subspan(from);
  const RecordSpan first = records.front();
  RecordSpan places[Candidates::kMax];
  size_t count = 0;
  size_t end = first.begin;  // the stretch's end so far, from the run's base
  for (const RecordSpan& record : records) {
    const size_t begin = record.begin - first.begin;
    if (count == std::size(places) || (count > 0 && (record.begin - end > kGap || begin + record.size > kStretch))) {
      break;
    }
    places[count++] = {static_cast<uint32_t>(begin), record.size};
    end = record.begin + record.size;
  }
  const std::string_view stretch(run.base + first.begin, end - first.begin);
  const StretchHead head{run.offset + first.begin, checksum_(stretch), stretch.size(), count};
  Failed(places_.Keep(StretchUnit(count), [&](std::string& batch) {
    AppendStretch(batch, head, std::span<const RecordSpan>(places, count));
  }));
  return count;
}

void KeptMatches::KeepRead(const CsvRecord& record) {
  if (failure_) return;
  const DiscordCSV message = ToDiscordCSV(record);
  const size_t most = ResultLineRoom(message, found_in_) + 1;
  if (ByPlace()) {
    Failed(places_.Keep(sizeof(StretchHead) + most, [&](std::string& batch) {
      AppendRowUnit(batch, [&](std::string& row) {
        AppendResultLine(row, message, found_in_);
        row += '\n';
      });
    }));
    return;
  }
  Failed(rows_.Keep(most, [&](std::string& batch) {
    AppendResultLine(batch, message, found_in_);
    batch += '\n';
  }));
}

std::optional<std::string> KeptMatches::WriteTo(const RowWriter& write) const {
  // Nothing of an export that changed since it was opened goes out. The
  // rows kept in memory or spilled are those of the version validated,
  // which is all that is asked of them: the export is closed by then.
  if (kept_by_place()) {
    if (std::optional<std::string> changed = file_.CheckUnchanged()) return changed;
  }
  bool stopped = false;
  if (std::optional<std::string> failure = WriteRowsInMemory(write, stopped)) return failure;
  if (stopped) return std::nullopt;
  return WriteRowsByPlace(write);
}

std::optional<std::string> KeptMatches::WriteRowsInMemory(const RowWriter& write, bool& stopped) const {
  return rows_.ForEach([&](std::string_view batch) {
    if (!stopped) stopped = !write(batch);
  });
}

std::optional<std::string> KeptMatches::WriteRowsByPlace(const RowWriter& write) const {
  if (places_.empty()) return std::nullopt;
  RowBatches rows(write);
  WindowReadAgain window(file_, kernel_, checksum_, wanted_, suffix_, rows);
  std::optional<std::string> spill = places_.ForEach([&](std::string_view batch) {
    while (!batch.empty() && !window.failure() && !rows.stopped()) {
      const KeptUnit kept = TakeKeptUnit(batch);
      if (kept.head.offset != kRowMarker) {
        window.Add(kept.head, kept.places);
        continue;
      }
      window.Write();  // the rows before it first
      if (window.failure()) break;
      char* const row = rows.Reserve(kept.row.size());
      std::memcpy(row, kept.row.data(), kept.row.size());
      rows.Commit(row + kept.row.size());
    }
  });
  window.Write();
  if (window.failure()) return window.failure();
  if (spill) return spill;
  rows.Flush();
  return std::nullopt;
}

}  // namespace msgfind
