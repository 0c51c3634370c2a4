#include "search/write/export_rows.h"

#include "common/failure_text.h"
#include "common/option_values.h"
#include "search/write/result_file.h"

namespace msgfind {

RowOutput::RowOutput() : file_(std::make_unique<ResultFile>()) {}
RowOutput::~RowOutput() = default;

bool RowOutput::Write(std::string_view whole_rows) {
  standard_error_.Write(whole_rows);
  if (CsvOutput.empty()) return !standard_error_.lost();
  ToResultFile(whole_rows);
  return true;
}

std::optional<std::string> RowOutput::Finish() {
  if (CsvOutput.empty()) return std::nullopt;
  ToResultFile({});  // opened also for an export without rows
  if (file_->is_open()) {
    // A full disk or a quota may only show at close on some file systems.
    int err = file_->Close();
    if (err != 0 && !file_failure_) file_failure_ = FailureText("close", CsvOutput, err);
  }
  return file_failure_;
}

void RowOutput::ToResultFile(std::string_view whole_rows) {
  if (file_failure_) return;
  if (!opened_) {
    opened_ = true;
    if (int err = file_->Open()) {
      file_failure_ = FailureText("open", CsvOutput, err);
      return;
    }
  }
  if (whole_rows.empty()) return;
  if (int err = file_->AppendWhole(whole_rows)) file_failure_ = FailureText("write", CsvOutput, err);
}

}  // namespace msgfind
