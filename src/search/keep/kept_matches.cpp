#include "search/keep/kept_matches.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "common/failure_text.h"
#include "search/keep/kept_record.h"
#include "search/keep/read_again.h"
#include "search/keep/record_checksum.h"
#include "search/rows/matching_rows.h"
#include "search/rows/result_line.h"

namespace msgfind {

KeptMatches::KeptMatches(const ExportFile& file, const Kernel& kernel, std::string_view wanted,
                         std::string_view found_in, size_t rows_in_memory, size_t places_in_memory,
                         size_t dense_rows_in_memory)
    : file_(file),
      kernel_(kernel),
      checksum_(BestRecordChecksum()),
      wanted_(wanted),
      found_in_(found_in),
      suffix_(found_in),
      rows_in_memory_(rows_in_memory),
      dense_rows_in_memory_(dense_rows_in_memory),
      rows_(SpillQueue::kMemoryBound),
      places_(places_in_memory) {}

KeptMatches::~KeptMatches() = default;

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

bool KeptMatches::DenseByPlace(uint64_t checked) {
  // Dense rows go by place sooner: the memory they would take costs more
  // than their stretches read again.
  if (!by_place_ && file_.rereadable() && row_bytes_ >= dense_rows_in_memory_ && row_bytes_ >= checked / 5 * 2) {
    by_place_ = true;
  }
  return ByPlace();
}

void KeptMatches::KeepChecked(const CheckedRun& run, size_t scanned) {
  if (failure_) return;
  if (!DenseByPlace(run.offset + scanned)) {
    // The run's rows as one unit, built at once.
    const size_t most = RowsRoom(run, suffix_.bytes());
    Failed(rows_.Keep(most, [&](std::string& batch) {
      const size_t start = batch.size();
      batch.resize(start + most);
      batch.resize(static_cast<size_t>(kernel_.put_rows(run, suffix_.bytes(), batch.data() + start) - batch.data()));
      row_bytes_ += batch.size() - start;
    }));
    return;
  }
  KeepByPlace(run, scanned);
}

void KeptMatches::KeepByPlace(const CheckedRun& run, size_t scanned) {
  // The records of a run lie in the buffer as they lie in the export
  // (read/export_reader.h), so the bytes between two of them are the
  // export's, checked. The open stretch goes on only from where the bytes
  // it took end: bytes the scanner did not hand over lie between.
  if (open_ && open_->ahead_end != run.offset) CloseStretch();
  const auto bytes = [&](uint64_t from, uint64_t to) {
    return std::string_view(run.base + (from - run.offset), static_cast<size_t>(to - from));
  };
  const std::span<const RecordSpan> records = run.records;
  for (size_t i = 0; i < records.size() && !failure_;) {
    if (!open_) {
      const uint64_t begin = run.offset + records[i].begin;
      open_.emplace(OpenStretch{{begin, 0, 0, 0, 0}, begin, Checksum(checksum_), begin, Checksum(checksum_)});
    }
    OpenStretch& open = *open_;
    // The records that join it: near enough the last one, within the bound
    // of a stretch; the first of a stretch always.
    uint64_t end = open.end;
    size_t joined = i;
    for (; joined < records.size(); ++joined) {
      const uint64_t begin = run.offset + records[joined].begin;
      const uint64_t record_end = begin + records[joined].size;
      if (open.head.count + (joined - i) > 0 && (begin - end > kGap || record_end - open.head.offset > kStretch)) {
        break;
      }
      end = record_end;
    }
    if (joined > i) {
      open.ahead.Take(bytes(open.ahead_end, end));
      open.through = open.ahead;
      open.head.count += static_cast<uint32_t>(joined - i);
      open.head.mixed_share = run.mixed_share ? 1 : 0;
      open.end = open.ahead_end = end;
      i = joined;
    }
    if (i < records.size()) CloseStretch();
  }
  // The bytes checked past its last record, as far as a record that could
  // still join it may start: the next run goes on from there.
  if (open_) {
    const uint64_t ahead_end = std::min(run.offset + scanned, open_->end + kGap);
    if (ahead_end > open_->ahead_end) {
      open_->ahead.Take(bytes(open_->ahead_end, ahead_end));
      open_->ahead_end = ahead_end;
    }
  }
}

StretchHead KeptMatches::Closed() const {
  StretchHead head = open_->head;
  head.size = open_->end - head.offset;
  head.checksum = open_->through.Sum();
  return head;
}

size_t KeptMatches::RowsRoomOf(const StretchHead& head) const {
  return MatchingRowsRoom(head.size, head.count, suffix_.bytes());
}

void KeptMatches::CloseStretch() {
  const StretchHead head = Closed();
  stretch_rows_ = std::max(stretch_rows_, RowsRoomOf(head));
  open_.reset();
  Failed(places_.Keep(sizeof head, [&](std::string& batch) { AppendStretch(batch, head); }));
}

void KeptMatches::KeepRead(const CsvRecord& record) {
  if (failure_) return;
  const DiscordCSV message = ToDiscordCSV(record);
  const size_t most = ResultLineRoom(message, found_in_) + 1;
  if (ByPlace()) {
    if (open_) CloseStretch();  // a stretch ends where the exact reader takes over
    Failed(places_.Keep(sizeof(StretchHead) + most, [&](std::string& batch) {
      AppendRowUnit(batch, [&](std::string& row) {
        AppendResultLine(row, message, found_in_);
        row += '\n';
      });
    }));
    return;
  }
  Failed(rows_.Keep(most, [&](std::string& batch) {
    const size_t start = batch.size();
    AppendResultLine(batch, message, found_in_);
    batch += '\n';
    row_bytes_ += batch.size() - start;
  }));
}

KeptBatch KeptMatches::NextBatch() {
  if (out_ == Out::Check) {
    // Nothing of an export that changed since it was opened goes out. The
    // rows kept in memory or spilled are those of the version validated,
    // which is all that is asked of them: the export is closed by then.
    out_ = Out::Rows;
    if (kept_by_place()) {
      if (std::optional<std::string> changed = file_.CheckUnchanged()) return Handed({{}, std::move(changed)});
    }
    // The memory every row going out needs is had before the first, the
    // rows kept in memory spilled for it when it is short: a run that runs
    // out of it writes none of the export's rows.
    if (std::optional<std::string> failure = rows_.WithMemory([&] { TakeMemoryOut(); })) {
      return Handed({{}, std::move(failure)});
    }
  }
  if (out_ == Out::Rows) {
    KeptBatch batch = rows_out_.Next();
    if (!batch.end() || !kept_by_place()) return Handed(std::move(batch));
    out_ = Out::Places;
  }
  if (out_ == Out::Places) return Handed(places_out_->Next());
  return {};
}

void KeptMatches::TakeMemoryOut() {
  if (kept_by_place() && !places_out_) {
    const std::optional<StretchHead> last = open_ ? std::optional<StretchHead>(Closed()) : std::nullopt;
    const size_t stretch_rows = last ? std::max(stretch_rows_, RowsRoomOf(*last)) : stretch_rows_;
    places_out_ =
        std::make_unique<PlacedRows>(places_, last, file_, kernel_, checksum_, wanted_, suffix_, stretch_rows);
  }
  rows_out_.TakeMemory();
}

KeptBatch KeptMatches::Handed(KeptBatch batch) {
  if (batch.bytes.empty()) out_ = Out::Done;  // the end, or a failure
  return batch;
}

}  // namespace msgfind
