// The rows of one export on their way out: each batch to standard error
// (standard_error.h) and, when CsvOutput is set, appended to the result
// file (result_file.h) as one append, so no append holds part of a row.
// The rows come in batches of whole rows, each with its line feed; how
// they were kept is not the writer's business.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "search/write/standard_error.h"

namespace msgfind {

class ResultFile;  // result_file.h

// The writer of one export's rows. The result file is opened once, before
// its first write, and also when the export has no rows. Its failures
// (open, write, close) are handed back only when every row has gone to
// standard error, as a failed open always was. A standard error that fails
// takes no more rows; with a result file, the rows still go to the file.
class RowOutput {
 public:
  RowOutput();
  ~RowOutput();
  RowOutput(const RowOutput&) = delete;
  RowOutput& operator=(const RowOutput&) = delete;

  // Writes `whole_rows`, each with its line feed, as one batch. False once
  // no row can go anywhere: standard error failed and there is no result file.
  bool Write(std::string_view whole_rows);

  // Closes the result file (opened first for an export without rows).
  // Returns the failure text of its first failure, if any.
  std::optional<std::string> Finish();

  // Some rows missed standard error.
  bool standard_error_lost() const { return standard_error_.lost(); }

 private:
  void ToResultFile(std::string_view whole_rows);

  StandardErrorRows standard_error_;         // the rows' first way out
  bool opened_ = false;                      // the result file's open was tried
  std::unique_ptr<ResultFile> file_;         // the result file, open after a successful open
  std::optional<std::string> file_failure_;  // the result file's first failure
};

}  // namespace msgfind
