#include "search/keep/read_again.h"

#include <cstring>
#include <span>

namespace msgfind {

void RereadWindow::Add(const StretchHead& head) {
  if (!heads_.empty() && (head.offset + head.size - begin_ > kWindow ||
                          head.offset - (heads_.back().offset + heads_.back().size) > kGap)) {
    Write();
  }
  if (heads_.empty()) begin_ = head.offset;
  heads_.push_back(head);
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
  const char* const stretch = bytes_.data() + (head.offset - begin_);
  const size_t size = head.size;
  if (ChecksumOf(checksum_, std::string_view(stretch, size)) != head.checksum) return file_.ChangedText();
  // Scanned again from its start, a record start outside quotes, in whole
  // blocks: the blocks may reach past its end, but what lies there comes
  // after its last line end, so the stretch's records are found as they
  // were first, and whatever is listed or irregular past the end is not
  // the stretch's. The first matching record starts the stretch, the last
  // ends it, and there are as many as were first found. The rows are built
  // in room for all of them (its records' bytes and a suffix each) and
  // handed on only then.
  char* to = rows_.Reserve(size + head.count * suffix_.bytes().size() + kRowPiece);
  RecordStart at{1, head.fields, 1};
  size_t from = 0;  // where the scan goes on, from the stretch's start
  size_t count = 0;
  size_t end = 0;  // the last matching record's end
  while (from < size) {
    const size_t blocks = (size - from + kBlockSize - 1) / kBlockSize;
    found_.count = 0;
    const ScanStop stop = kernel_.scan(wanted_, std::string_view(stretch + from, blocks * kBlockSize), at, found_);
    size_t listed = 0;
    while (listed < found_.count && found_.records[listed].begin + found_.records[listed].size <= size - from) {
      ++listed;
    }
    if (listed > 0) {
      const std::span<const RecordSpan> records(found_.records, listed);
      if ((count == 0 && from + records.front().begin != 0) || count + listed > head.count) break;
      count += listed;
      end = from + records.back().begin + records.back().size;
      to = kernel_.put_rows({stretch + from, head.offset + from, records}, suffix_.bytes(), to);
    }
    if (stop.reason != ScanStop::Reason::CandidatesFull || listed < found_.count) break;
    from += stop.checked;
  }
  if (count != head.count || end != size) return file_.ChangedText();
  rows_.Commit(to);
  return std::nullopt;
}

KeptBatch PlacedRows::Next() {
  while (!rows_.sealed() && !done_) Step();
  if (rows_.sealed()) return {rows_.Take(), std::nullopt};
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
    if (!window_.failure()) {
      char* const row = rows_.Reserve(kept.row.size());
      std::memcpy(row, kept.row.data(), kept.row.size());
      rows_.Commit(row + kept.row.size());
    }
  }
  if (window_.failure()) Stop(window_.failure());
}

}  // namespace msgfind
