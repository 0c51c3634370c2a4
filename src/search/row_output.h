// The rows of one export on their way out: each batch of whole rows goes to
// standard error and, when CsvOutput is set, is appended to the result file
// as one append (result_file.h), so no append holds part of a row (a row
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
#include "search/result_file.h"

namespace msgfind {

class RowOutput {
 public:
  explicit RowOutput(const Frame& caller);
  RowOutput(const RowOutput&) = delete;
  RowOutput& operator=(const RowOutput&) = delete;

  // Writes `whole_rows`, each with its line feed, as one batch. False once
  // the run must stop: standard error fails and there is no result file.
  bool WriteBatch(std::string_view whole_rows);

  // Closes the result file (opened first for an export without rows). Returns the
  // abort of the result file's first failure, if any, or the loss of
  // standard error.
  SearchOutcome Finish();

 private:
  void ToStandardError(std::string_view whole_rows);
  void ToResultFile(std::string_view whole_rows);

  const Frame frame_;                        // the frame of the result file's failures
  bool opened_ = false;                      // the result file's open was tried
  ResultFile file_;                          // the result file, open after a successful open
  std::optional<std::string> file_failure_;  // the result file's first failure
  bool stderr_lost_ = false;                 // a write to standard error failed
  bool stopped_ = false;                     // it failed without a result file: nothing more goes out
};

}  // namespace msgfind
