#include "search/write/export_rows.h"

#include "common/failure_text.h"
#include "common/option_values.h"
#include "search/write/result_file.h"
#include "search/write/standard_error.h"

namespace msgfind {
namespace {

// The fan-out of one export's rows to standard error and the result file.
class RowOutput {
 public:
  explicit RowOutput(const Frame& frame) : frame_(frame) {}
  RowOutput(const RowOutput&) = delete;
  RowOutput& operator=(const RowOutput&) = delete;

  // Writes `whole_rows`, each with its line feed, as one batch. False once
  // the run must stop: standard error fails and there is no result file.
  bool WriteBatch(std::string_view whole_rows) {
    standard_error_.Write(whole_rows);
    if (CsvOutput.empty()) return !standard_error_.lost();
    ToResultFile(whole_rows);
    return true;
  }

  // Closes the result file (opened first for an export without rows).
  // Returns the abort of the result file's first failure, if any, or the
  // loss of standard error.
  SearchOutcome Finish();

 private:
  void ToResultFile(std::string_view whole_rows);

  const Frame& frame_;                       // the frame of the result file's failures
  StandardErrorRows standard_error_;         // the rows' first way out
  bool opened_ = false;                      // the result file's open was tried
  ResultFile file_;                          // the result file, open after a successful open
  std::optional<std::string> file_failure_;  // the result file's first failure
};

SearchOutcome RowOutput::Finish() {
  if (CsvOutput.empty()) {
    // Standard error carries the results: without a result file there is
    // nowhere left to report it, and the run stops.
    if (standard_error_.lost()) return {StderrLostEnding()};
    return {};
  }
  ToResultFile({});  // opened also for an export without rows
  if (file_.is_open()) {
    // A full disk or a quota may only show at close on some file systems.
    int err = file_.Close();
    if (err != 0 && !file_failure_) file_failure_ = FailureText("close", CsvOutput, err);
  }
  if (file_failure_) return {AbortEnding(*file_failure_, frame_)};
  return {std::nullopt, standard_error_.lost()};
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

}  // namespace

SearchOutcome AppendRows(const RowSource& rows, const Frame& caller) {
  const Frame frame{"AppendRows", CsvOutput, &caller};
  RowOutput output(frame);
  if (std::optional<std::string> failure = rows([&](std::string_view batch) { return output.WriteBatch(batch); })) {
    return {AbortEnding(*failure, caller)};
  }
  return output.Finish();
}

}  // namespace msgfind
