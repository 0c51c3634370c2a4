#include "search/row_output.h"

#include <unistd.h>

#include "common/failure_text.h"
#include "common/option_values.h"
#include "common/sys.h"
#include "search/result_file.h"

namespace msgfind {

RowOutput::RowOutput(const Frame& caller) : frame_{"AppendRows", CsvOutput, &caller} {}

bool RowOutput::WriteBatch(std::string_view whole_rows) {
  ToStandardError(whole_rows);
  if (!CsvOutput.empty()) ToResultFile(whole_rows);
  return !stopped_;
}

SearchOutcome RowOutput::Finish() {
  if (!CsvOutput.empty()) {
    ToResultFile({});  // opened also for an export without rows
    if (file_.is_open()) {
      // A full disk or a quota may only show at close on some file systems.
      int err = file_.Close();
      if (err != 0 && !file_failure_) file_failure_ = FailureText("close", CsvOutput, err);
    }
    if (file_failure_) return {AbortEnding(*file_failure_, frame_)};
  }
  if (stopped_) return {StderrLostEnding()};
  return {std::nullopt, stderr_lost_};
}

void RowOutput::ToStandardError(std::string_view whole_rows) {
  if (stderr_lost_ || whole_rows.empty()) return;
  size_t written = 0;
  if (sys::WriteAll(STDERR_FILENO, whole_rows, written) == 0) return;
  // Standard error carries the results: without a result file there is
  // nowhere left to report it, and the run stops.
  stderr_lost_ = true;
  stopped_ = CsvOutput.empty();
  // A report that may follow starts on a line of its own, if standard
  // error takes anything more.
  if (written > 0 && whole_rows[written - 1] != '\n') (void)sys::WriteAll(STDERR_FILENO, "\n");
}

void RowOutput::ToResultFile(std::string_view whole_rows) {
  if (file_failure_) return;
  if (!opened_) {
    opened_ = true;
    if (int err = file_.Open()) {
      file_failure_ = FailureText("open", CsvOutput, err);
      return;
    }
  }
  if (whole_rows.empty()) return;
  if (int err = file_.AppendWhole(whole_rows)) file_failure_ = FailureText("write", CsvOutput, err);
}

}  // namespace msgfind
