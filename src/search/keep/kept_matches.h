// The matching records of one export, kept from the moment they are read
// until the export has validated, then written out as result rows in file
// order. Rows are kept while they fit a memory bound, a smaller one where
// they are dense. Past it, an export that can be read again (a regular
// file) keeps only the stretches of checked bytes that hold its further
// records, a head of a few words for each with a checksum of all its bytes
// (kept_record.h), and those stretches are read again, and their matching
// records found again in them, once the export has validated, which costs
// little memory and no second trip through the disk; any other export
// keeps its further rows in a spill file (SpillQueue).
//
// Only rows of the export as it was validated go out: before the first row
// and with every window read again, the file must still be the one opened
// (export/export_file.h), and every stretch read again must have its
// checksum, and as many matching records found again as were first
// found. A change stops the rows at once, after whole rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "search/csv/csv_reader.h"
#include "search/export/export_file.h"
#include "search/keep/kept_record.h"
#include "search/keep/record_checksum.h"
#include "search/keep/spill_queue.h"
#include "search/kernels/kernels.h"
#include "search/rows/row_suffix.h"
#include "search/scan/checked_run.h"

namespace msgfind {

class PlacedRows;  // read_again.h

class KeptMatches {
 public:
  // Rows kept before records are kept by place, below the bound at which a
  // pipe's rows spill: with the places and the buffers, a run's memory stays
  // under 160 MiB while the spill folder takes what passes the bounds (a
  // pipe's rows stay in memory when it cannot), and an export where one
  // record in ten matches is read once.
  static constexpr size_t kRowsInMemory = 112 << 20;
  static constexpr size_t kPlacesInMemory =
      16 << 20;  // heads (and the exact reader's rows) kept in memory before they spill
  // Rows as many bytes as two fifths of the bytes checked, or more, cost
  // more in the first touch of the memory they take (about 0.4 ns a byte)
  // than the stretches that hold them cost read again: past this much,
  // such an export keeps places too. Small, so that where memory is short
  // the rows kept leave room for the records the exact reader holds and
  // the rows read again.
  static constexpr size_t kDenseRowsInMemory = 4 << 20;

  static_assert(kRowsInMemory + 2 * SpillQueue::kBatchSize < SpillQueue::kMemoryBound);

  // `file` is the export read, `kernel` the one it is read with (its rows
  // are built with it), `wanted` the first field of its matching records,
  // `found_in` the found-in name of the rows.
  KeptMatches(const ExportFile& file, const Kernel& kernel, std::string_view wanted, std::string_view found_in,
              size_t rows_in_memory = kRowsInMemory, size_t places_in_memory = kPlacesInMemory,
              size_t dense_rows_in_memory = kDenseRowsInMemory);
  ~KeptMatches();
  KeptMatches(const KeptMatches&) = delete;
  KeptMatches& operator=(const KeptMatches&) = delete;

  // Keeps a run of matching records the scanner checked, in one stretch of
  // the reader's buffer: the scanner checked the `scanned` bytes from its
  // base, after the bytes it checked before when the run's offset is where
  // those ended.
  void KeepChecked(const CheckedRun& run, size_t scanned);
  // Keeps a matching record the exact reader read, with the fields a
  // search uses.
  void KeepRead(const CsvRecord& record);

  // Whether records are kept by their place in the export, which must then
  // stay open to be read again.
  bool kept_by_place() const { return !places_.empty() || open_; }

  // The first failure to keep a record: memory and the spill folder both full.
  const std::optional<std::string>& failure() const { return failure_; }
  // The text of a failed allocation anywhere in the search: "out of
  // memory", with why the spill folder could not take the rows, if it could not.
  std::string OutOfMemory() const;

  // The rows, in order, a batch of whole rows at a time, each with its line
  // feed, valid until the next is asked for; then the end; or the failure
  // text that stops them (the export changed, it or the spill file cannot
  // be read again), after the batches before it. The records kept by place
  // are read again, the export first checked to be unchanged.
  KeptBatch NextBatch();

 private:
  // Hands `batch` out, the last once it is the end or a failure.
  KeptBatch Handed(KeptBatch batch);
  // Takes the memory the rows going out need: the rows read again, and the
  // spilled rows read back.
  void TakeMemoryOut();

  // A stretch still growing: the checksum through its last matching
  // record's end, and on from there through the bytes checked after it
  // (up to kGap), where the next run takes it on.
  struct OpenStretch {
    StretchHead head;
    uint64_t end;        // the last matching record's end in the export
    Checksum through;    // the bytes up to `end`
    uint64_t ahead_end;  // the bytes taken past `end`, up to here
    Checksum ahead;      // the bytes up to `ahead_end`
  };

  // Keeps by place the records of `run`, in the open stretch while they fit.
  void KeepByPlace(const CheckedRun& run, size_t scanned);
  // The head of the open stretch, its checksum taken.
  StretchHead Closed() const;
  size_t RowsRoomOf(const StretchHead& head) const;  // the room its rows take when read again
  void CloseStretch();                               // keeps the open stretch's head
  void Failed(std::optional<std::string> failure);   // notes the first failure to keep a record
  bool ByPlace();                                    // whether further records are kept by place
  bool DenseByPlace(uint64_t checked);               // ByPlace, the bytes checked up to `checked` telling dense rows

  const ExportFile& file_;
  const Kernel& kernel_;
  const RecordChecksum& checksum_;  // of the stretches kept by place
  std::string wanted_;              // the first field of every record kept
  std::string found_in_;            // the found-in name as it is
  RowSuffix suffix_;                // what ends every row of a checked record
  const size_t rows_in_memory_;
  const size_t dense_rows_in_memory_;
  SpillQueue rows_;       // rows with their line feeds, while they fit
  size_t row_bytes_ = 0;  // the bytes of those rows
  SpillQueue places_;  // past the rows' bound: the heads of the stretches, and the exact reader's rows (kept_record.h)
  std::optional<OpenStretch> open_;
  size_t stretch_rows_ = 0;  // the most room the rows of a stretch closed take (MatchingRowsRoom)
  bool by_place_ = false;
  std::optional<std::string> failure_;
  // The rows going out: checked first, then those in memory or spilled,
  // then those kept by place.
  enum class Out { Check, Rows, Places, Done };
  Out out_ = Out::Check;
  SpillQueue::Cursor rows_out_{rows_};
  std::unique_ptr<PlacedRows> places_out_;
};

}  // namespace msgfind
