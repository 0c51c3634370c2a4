#include "search/keep/read_again.h"

#include <cstring>
#include <utility>

#include "search/rows/matching_rows.h"

namespace msgfind {

namespace {

// The stretches a window holds before its vector of heads grows.
constexpr size_t kHeadsHeld = 256;

}  // namespace

RereadWindow::RereadWindow(const ExportFile& file, const Kernel& kernel, const RecordChecksum& checksum,
                           std::string_view wanted, const RowSuffix& suffix, RowBatches& rows)
    : file_(file), kernel_(kernel), checksum_(checksum), wanted_(wanted), suffix_(suffix), rows_(rows) {
  bytes_.reserve(kWindow + kReadPast);
  heads_.reserve(kHeadsHeld);
}

void RereadWindow::Add(const StretchHead& head) {
  const size_t rows = MatchingRowsRoom(head.size, head.count, suffix_.bytes());
  if (!heads_.empty() &&
      (head.offset + head.size - begin_ > kWindow || head.offset - (heads_.back().offset + heads_.back().size) > kGap ||
       rows_room_ + rows > rows_.room())) {
    Write();
  }
  if (heads_.empty()) {
    begin_ = head.offset;
    rows_room_ = 0;
  }
  heads_.push_back(head);
  rows_room_ += rows;
}

void RereadWindow::Write() {
  if (heads_.empty() || failure_) return;
  const size_t span = heads_.back().offset + heads_.back().size - begin_;
  if (bytes_.size() < span + kReadPast) bytes_.resize(span + kReadPast);
  // The bytes read past the last stretch are zeros: what lies past a
  // stretch, whatever it is, adds or drops none of its records.
  std::memset(bytes_.data() + span, 0, kReadPast);
  failure_ = file_.ReadAt(bytes_.data(), span, begin_);
  // A change anywhere in the export stops its rows at once, before any
  // row of this window goes out.
  if (!failure_) failure_ = file_.CheckUnchanged();
  for (const StretchHead& head : heads_) {
    if (failure_) break;
    failure_ = WriteStretch(head);
  }
  heads_.clear();
}

std::optional<std::string> RereadWindow::WriteStretch(const StretchHead& head) {
  const std::string_view stretch(bytes_.data() + (head.offset - begin_), head.size);
  if (ChecksumOf(checksum_, stretch) != head.checksum) return file_.ChangedText();
  // Its bytes are those checked, so its matching records are found again
  // at their line ends (rows/matching_rows.h): the first starts it, the
  // last ends it, and there are as many as were first found. The rows are
  // built in room for all of them (its bytes and a suffix each) and handed
  // on only then.
  char* const to = rows_.Reserve(MatchingRowsRoom(stretch.size(), head.count, suffix_.bytes()));
  const MatchingRows rows = kernel_.put_matching_rows[head.mixed_share != 0](stretch, wanted_, suffix_.bytes(), to);
  if (rows.count != head.count || rows.first != 0 || rows.last_end != stretch.size()) return file_.ChangedText();
  rows_.Commit(rows.end);
  return std::nullopt;
}

PlacedRows::PlacedRows(const SpillQueue& places, const std::optional<StretchHead>& last, const ExportFile& file,
                       const Kernel& kernel, const RecordChecksum& checksum, std::string_view wanted,
                       const RowSuffix& suffix, size_t stretch_rows)
    : places_(places), last_(last), rows_(stretch_rows), window_(file, kernel, checksum, wanted, suffix, rows_) {
  places_.TakeMemory();
}

KeptBatch PlacedRows::Next() {
  // The batch handed out last is written. A step seals two batches at
  // most: a window's, and the one before a row of the exact reader's.
  rows_.GiveBack();
  while (!rows_.sealed() && alone_.empty() && !done_) Step();
  if (rows_.sealed()) return {rows_.Take(), std::nullopt};
  if (!alone_.empty()) return {std::exchange(alone_, {}), std::nullopt};
  return {{}, failure_};
}

void PlacedRows::Stop(std::optional<std::string> failure) {
  done_ = true;
  failure_ = std::move(failure);
  if (!failure_) rows_.Seal();  // the last rows, once all are whole
}

void PlacedRows::Step() {
  if (units_.empty()) {
    KeptBatch places = places_.Next();
    if (places.end()) {
      // The stretch still open when the export ended comes last.
      if (last_) window_.Add(*last_);
      window_.Write();
      return Stop(window_.failure());
    }
    if (places.failure) {
      window_.Write();  // the rows of the stretches before it
      return Stop(window_.failure() ? window_.failure() : places.failure);
    }
    units_ = places.bytes;
  }
  const KeptUnit kept = TakeKeptUnit(units_);
  if (kept.head.offset != kRowMarker) {
    window_.Add(kept.head);
  } else {
    window_.Write();  // the rows before it first
    if (!window_.failure() && kept.row.size() > rows_.room()) {
      rows_.Seal();
      alone_ = kept.row;  // valid while the units of its batch are taken on
    } else if (!window_.failure()) {
      char* const row = rows_.Reserve(kept.row.size());
      std::memcpy(row, kept.row.data(), kept.row.size());
      rows_.Commit(row + kept.row.size());
    }
  }
  if (window_.failure()) Stop(window_.failure());
}

}  // namespace msgfind
