#include "run/search_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/failure_text.h"
#include "common/option_values.h"
#include "common/sys.h"
#include "run/folder_search.h"
#include "search/process.h"
#include "search/result_file.h"

namespace msgfind {

namespace {

// Examines `path`, following links; a path to a standard descriptor that
// was closed when msgfind started (/dev/stdin) fails as it would have
// without msgfind's own file there. Returns 0 or the error number.
int Examine(const std::string& path, struct stat& info) {
  if (int err = sys::Stat(path, info)) return err;
  return sys::IsReservedStandardDescriptor(info) ? ENOENT : 0;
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
  struct stat standard_error {};
  const bool stderr_is_export = err == 0 && S_ISREG(info.st_mode) && sys::Fstat(STDERR_FILENO, standard_error) == 0 &&
                                sys::SameFile(info, standard_error);
  if (stderr_is_export && !sys::AppendsAtTheEnd(STDERR_FILENO)) return {StderrLostEnding()};
  // So would appending to it, for good when its records have five fields:
  // refused before anything is written. A device or a pipe named twice
  // (-i /dev/null -o /dev/null) is harmless.
  struct stat output {};
  if (err == 0 && S_ISREG(info.st_mode) && !CsvOutput.empty() && sys::Stat(CsvOutput, output) == 0 &&
      sys::SameFile(info, output)) {
    return {AbortEnding(ResultFileIsExportText(CsvOutput, CsvInput), frame)};
  }
  if (stderr_is_export) return {AbortEnding(StandardErrorIsExportText(CsvInput), frame)};
  if (!CsvOutput.empty()) {
    if (std::optional<Ending> failed = AppendHeader(frame)) return {failed};
  }
  if (err != 0) return {FatalLogEnding(failure)};
  if (S_ISDIR(info.st_mode)) return SearchFolder(frame);
  // The search takes its information from a second examination.
  if (int again = Examine(CsvInput, info)) return {FatalLogEnding(FailureText("stat", CsvInput, again))};
  return process(CsvInput, FinalComponent(CsvInput), frame);
}

}  // namespace msgfind
