// The rows of one export on their way out: each batch of whole rows goes to
// standard error and, when CsvOutput is set, is appended to the result file
// in one write, so no write to the result file holds part of a row (a row
// longer than a batch is written alone).
//
// The result file is opened once per export, before its first write, and
// also when the export has no rows. Its failures (open, write, close) end
// the run only when every row has gone to standard error, as a failed open
// always did. A standard error that fails ends the run at once without a
// result file; with one, the rows still go to the file and the failure is
// the outcome handed back, so the search goes on and exits with status 2.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/endings.h"
#include "search/kept_batches.h"

namespace msgfind {

// What writing the rows came to, handed back through the search to the
// run's exit status.
struct OutputOutcome {
  bool stderr_lost = false;  // some rows could not be written to standard error

  void Add(const OutputOutcome& later) { stderr_lost = stderr_lost || later.stderr_lost; }
};

class RowOutput {
 public:
  // The rows kept before a write; a batch of whole rows.
  static constexpr size_t kBatchSize = KeptBatches::kBatchSize;

  explicit RowOutput(const Frame& caller);
  ~RowOutput();
  RowOutput(const RowOutput&) = delete;
  RowOutput& operator=(const RowOutput&) = delete;

  // Writes `whole_rows`, each with its line feed, as one batch.
  void WriteBatch(std::string_view whole_rows);

  // The row being built in place: the caller appends it without a line
  // feed, then closes it; full batches are written as rows close.
  std::string& OpenRow() { return pending_; }
  void CloseRow();

  // Writes the rows still pending and closes the result file. Aborts with
  // the result file's first failure, if any.
  OutputOutcome Finish();

 private:
  void ToStandardError(std::string_view whole_rows);
  void ToResultFile(std::string_view whole_rows);

  const Frame frame_;                        // the frame of the result file's failures
  std::string pending_;                      // whole rows not yet written, then the row being built
  size_t row_start_ = 0;                     // where the row being built starts in pending_
  bool opened_ = false;                      // the result file's open was tried
  int fd_ = -1;                              // the result file, while open
  std::optional<std::string> file_failure_;  // the result file's first failure
  bool stderr_lost_ = false;                 // a write to standard error failed
};

}  // namespace msgfind
