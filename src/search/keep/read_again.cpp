/*
 * Turns kept stretches back into rows: Add gathers neighbouring stretches into a window, Write
 * fetches that window with one read, and WriteStretch verifies each stretch before its rows are
 * built. The caller must end with one more Write, or the last window's rows are lost.
 */
#include "search/keep/read_again.h"

namespace msgfind {

void WindowReadAgain::Add(const StretchHead& head, std::string_view places) {
  // Offsets are unsigned, so stretches must come in file order. With begin_ at 0, a 64 KiB stretch
  // at 200 KiB would end at 264 KiB, past kWindow, so the window is written first.
  if (!heads_.empty() && (head.offset + head.size - begin_ > kWindow ||
                          head.offset - (heads_.back().offset + heads_.back().size) > kGap)) {
    Write();
  }
  if (heads_.empty()) begin_ = head.offset;
  heads_.push_back(head);
  for (size_t i = 0; i < head.count; ++i) places_.push_back(PlaceAt(places, i));
}

void WindowReadAgain::Write() {
  if (heads_.empty() || failure_) return;
  const size_t span = heads_.back().offset + heads_.back().size - begin_;
  if (bytes_.size() < span + kReadPast) bytes_.resize(span + kReadPast);
  failure_ = file_.read_at(bytes_.data(), span, begin_);
  // A change anywhere in the export stops its rows at once, before any
  // row of this window goes out.
  if (!failure_) failure_ = file_.check_unchanged();
  const RecordSpan* places = places_.data();
  for (const StretchHead& head : heads_) {
    if (failure_) break;
    failure_ = WriteStretch(head, std::span<const RecordSpan>(places, head.count));
    places += head.count;
  }
  heads_.clear();
  places_.clear();
}

std::optional<std::string> WindowReadAgain::WriteStretch(const StretchHead& head, std::span<const RecordSpan> places) {
  const std::string_view stretch(bytes_.data() + (head.offset - begin_), head.size);
  if (checksum_(stretch) != head.checksum) return file_.changed_text();
  // All records are checked before any row is built, so a mismatch adds no row of this stretch.
  for (const RecordSpan& place : places) {
    if (!FirstFieldIs(wanted_, stretch.data() + place.begin, place.size)) return file_.changed_text();
  }
  const CheckedRun run{stretch.data(), head.offset, places};
  rows_.Commit(kernel_.put_rows(run, suffix_.bytes(), rows_.Reserve(RowsRoom(run, suffix_.bytes()))));
  return std::nullopt;
}

}  // namespace msgfind
