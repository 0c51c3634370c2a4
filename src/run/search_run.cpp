#include "run/search_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/failure_text.h"
#include "common/option_values.h"
#include "common/reserved_descriptors.h"
#include "common/sys.h"
#include "run/folder_search.h"
#include "run/own_output.h"
#include "search/process.h"
#include "search/write/result_file.h"

namespace msgfind {

namespace {

// Examines `path`, following links. Returns 0 or the error number.
int Examine(const std::string& path, struct stat& info) {
  if (int err = sys::Stat(path, info)) return err;
  return sys::ReservedAsMissing(info);
}

}  // namespace

// A path that names a file has no trailing slash.
std::string_view FinalComponent(std::string_view path) { return path.substr(path.rfind('/') + 1); }

SearchOutcome SearchRun(const Frame& caller) {
  const Frame frame{"SearchRun", CsvInput, &caller};
  struct stat info {};
  int err = Examine(CsvInput, info);
  std::string failure;
  if (err != 0) {
    failure = FailureText("stat", CsvInput, err);
    FailureLine(failure);
  }
  // Rows written to standard error would change the export being searched
  // (2>>export.csv): refused before anything is read. The refusal itself
  // goes where standard error was sent, a few lines instead of every row,
  // only when they go to the file's end. Without O_APPEND (2<>export.csv)
  // they would go over its first records: then nothing is written, and the
  // exit status alone tells the refusal.
  // A device or a pipe named twice (-i /dev/null -o /dev/null) is harmless.
  const OwnOutput own = err == 0 && S_ISREG(info.st_mode) ? OwnOutputOf(info) : OwnOutput{};
  if (own.standard_error && !sys::AppendsAtTheEnd(STDERR_FILENO)) return {StderrLostEnding()};
  // So would appending to it, for good when its records have five fields:
  // refused before anything is written.
  if (own.result_file) return {AbortEnding(ResultFileIsExportText(CsvOutput, CsvInput), frame)};
  if (own.standard_error) return {AbortEnding(StandardErrorIsExportText(CsvInput), frame)};
  if (!CsvOutput.empty()) {
    if (std::optional<Ending> failed = AppendHeader(frame)) return {failed};
  }
  if (err != 0) return {FatalLogEnding(failure)};
  if (S_ISDIR(info.st_mode)) return SearchFolder(frame);
  // The search takes its information from a second examination.
  if (int again = Examine(CsvInput, info)) return {FatalLogEnding(FailureText("stat", CsvInput, again))};
  return process(CsvInput, FinalComponent(CsvInput), frame);
}

void EndRun(const SearchOutcome& outcome) {
  if (outcome.ending) End(*outcome.ending);
  // Every row is in the result file, but not all of them on standard error.
  if (outcome.stderr_lost) End(StderrLostEnding());
  End({Ending::Kind::Completed, {}, {}});
}

}  // namespace msgfind
