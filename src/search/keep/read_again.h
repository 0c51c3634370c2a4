// The records kept by place, read again from the export: the stretches of
// one window of the export in one read, each checked to be the stretch
// validated, then its matching records found again and their rows
// batched; the rows of all the units kept by place,
// pulled a batch at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/export/export_file.h"
#include "search/keep/kept_record.h"
#include "search/keep/record_checksum.h"
#include "search/keep/row_batches.h"
#include "search/keep/spill_queue.h"
#include "search/kernels/kernels.h"
#include "search/rows/row_suffix.h"
#include "search/scan/scan_function.h"

namespace msgfind {

// The stretches of checked records in one window of the export, read again
// in one read: each must be the stretch validated before the rows of its
// records are batched. A window's rows fit one batch, so writing it seals
// one batch at most.
class RereadWindow {
 public:
  // `rows` has room for the rows of any one stretch.
  RereadWindow(const ExportFile& file, const Kernel& kernel, const RecordChecksum& checksum, std::string_view wanted,
               const RowSuffix& suffix, RowBatches& rows);

  // Adds a stretch, first writing the window when it lies outside, or when
  // its rows would not fit the batch with the window's.
  void Add(const StretchHead& head);

  // Reads the window of the stretches added and batches their rows.
  void Write();

  const std::optional<std::string>& failure() const { return failure_; }

 private:
  // Batches the rows of the matching records of one stretch in the window read.
  std::optional<std::string> WriteStretch(const StretchHead& head);

  const ExportFile& file_;
  const Kernel& kernel_;
  const RecordChecksum& checksum_;
  const WantedField wanted_;
  const RowSuffix& suffix_;
  RowBatches& rows_;
  std::vector<char> bytes_;         // the window, and the kReadPast bytes that finding its records may read
  std::vector<StretchHead> heads_;  // the stretches in the window, in order
  uint64_t begin_ = 0;              // the window's offset in the export
  size_t rows_room_ = 0;            // the room the rows of its stretches take
  std::optional<std::string> failure_;
};

// The rows of the units kept by place (kept_record.h), in order, a batch at
// a time: the rows of the stretches read again by window, and the rows of
// the exact reader's records as they were kept, one longer than a batch
// handed out as it was kept.
//
// All the memory the rows take is taken when it is made, so it is made
// before the first row of the export goes out: a run that cannot have it
// writes none.
class PlacedRows {
 public:
  // `places` holds the units, `last` the stretch still open when the export
  // ended, which comes after them; the rows of one stretch take up to
  // `stretch_rows` bytes (MatchingRowsRoom).
  PlacedRows(const SpillQueue& places, const std::optional<StretchHead>& last, const ExportFile& file,
             const Kernel& kernel, const RecordChecksum& checksum, std::string_view wanted, const RowSuffix& suffix,
             size_t stretch_rows);
  PlacedRows(const PlacedRows&) = delete;
  PlacedRows& operator=(const PlacedRows&) = delete;

  // The next batch of whole rows; the end; or the failure that stops them,
  // after the batches sealed before it.
  KeptBatch Next();

 private:
  // Takes on the next unit, or ends the rows once there is none.
  void Step();
  void Stop(std::optional<std::string> failure);

  SpillQueue::Cursor places_;
  std::optional<StretchHead> last_;
  RowBatches rows_;
  RereadWindow window_;
  std::string_view units_;  // the units of the batch of places being taken on
  std::string_view alone_;  // a row longer than a batch, handed out after the rows sealed before it
  bool done_ = false;
  std::optional<std::string> failure_;
};

}  // namespace msgfind
