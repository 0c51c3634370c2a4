// The matching records of one export, kept from the moment they are read
// until the export has validated, then written out as result rows in file
// order. Rows are kept while they fit a memory bound. Past it, an export
// that can be read again (a regular file) keeps only where each further
// record lies, in stretches of nearby records with a checksum of all their
// bytes (kept_record.h), and those records are read again once the export
// has validated, which costs little memory and no second trip through the
// disk; any other export keeps its further rows in a spill file (SpillQueue).
//
// Only rows of the export as it was validated go out: before the first row
// and with every window read again, the file must still be the one opened
// (export_again.h), every stretch read again must have its checksum, and
// every record in it the wanted first field. A change stops the rows at
// once, after whole rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "search/csv/csv_reader.h"
#include "search/keep/export_again.h"
#include "search/keep/row_batches.h"
#include "search/keep/spill_queue.h"
#include "search/rows/checked_rows.h"
#include "search/scan/kernels.h"
#include "search/scan/take_apart.h"

namespace msgfind {

class KeptMatches {
 public:
  // Rows kept before records are kept by place, below the bound at which a
  // pipe's rows spill: with the places and the buffers, a run's memory stays
  // under 160 MiB while the spill folder takes what passes the bounds (a
  // pipe's rows stay in memory when it cannot), and an export where one
  // record in ten matches is read once.
  static constexpr size_t kRowsInMemory = 112 << 20;
  static constexpr size_t kPlacesInMemory = 16 << 20;  // places kept in memory before they spill

  static_assert(kRowsInMemory + 2 * SpillQueue::kBatchSize < SpillQueue::kMemoryBound);

  // `file` is the export read, `kernel` the one it is read with (its rows
  // are built with it), `wanted` the first field of its matching records,
  // `found_in` the found-in name of the rows.
  KeptMatches(const ExportAgain& file, const Kernel& kernel, std::string_view wanted, std::string_view found_in,
              size_t rows_in_memory = kRowsInMemory, size_t places_in_memory = kPlacesInMemory);

  // Keeps a run of matching records the scanner checked, in one stretch of
  // the reader's buffer.
  void KeepChecked(const CheckedRun& run);
  // Keeps a matching record the exact reader read, with the fields a
  // search uses.
  void KeepRead(const CsvRecord& record);

  // Whether records are kept by their place in the export, which must then
  // stay open to be read again.
  bool kept_by_place() const { return !places_.empty(); }

  // The first failure to keep a record: memory and the spill folder both full.
  const std::optional<std::string>& failure() const { return failure_; }
  // The text of a failed allocation anywhere in the search: "out of
  // memory", with why the spill folder could not take the rows, if it could not.
  std::string OutOfMemory() const;

  // Hands every row, in order and each with its line feed, to `write` in
  // batches of whole rows, until `write` answers false; reads the records
  // kept by place again first checking that the export has not changed.
  // Returns the failure text that stopped it; the batches before it were
  // handed.
  std::optional<std::string> WriteTo(const RowWriter& write) const;

 private:
  // The steps of WriteTo, after the check that the export is unchanged.
  std::optional<std::string> WriteRowsInMemory(const RowWriter& write, bool& stopped) const;
  std::optional<std::string> WriteRowsByPlace(const RowWriter& write) const;

  // Keeps by place the records of `run` from its record `from` on that make
  // one stretch (kept_record.h); returns how many.
  size_t KeepStretch(const CheckedRun& run, size_t from);
  void Failed(std::optional<std::string> failure);  // notes the first failure to keep a record
  bool ByPlace();                                   // whether further records are kept by place

  const ExportAgain& file_;
  const Kernel& kernel_;
  uint64_t (*const checksum_)(std::string_view);  // of the stretches kept by place (scan/record_checksum.h)
  std::string wanted_;                            // the first field of every record kept
  std::string found_in_;                          // the found-in name as it is
  RowSuffix suffix_;                              // what ends every row of a checked record
  const size_t rows_in_memory_;
  SpillQueue rows_;    // rows with their line feeds, while they fit
  SpillQueue places_;  // past the rows' bound: the kept records (kept_record.h)
  bool by_place_ = false;
  std::optional<std::string> failure_;
};

}  // namespace msgfind
