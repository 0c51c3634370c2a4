#include "search/keep/kept_matches.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "common/failure_text.h"
#include "search/keep/kept_record.h"
#include "search/keep/read_again.h"
#include "search/rows/result_line.h"
#include "search/scan/fast_scan.h"
#include "search/scan/record_checksum.h"
#include "search/scan/take_apart.h"

namespace msgfind {

KeptMatches::KeptMatches(const ExportAgain& file, const Kernel& kernel, std::string_view wanted,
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
    if (std::optional<std::string> changed = file_.check_unchanged()) return changed;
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
