#include "run/search_run.h"

#include <sys/stat.h>

#include <string>

#include "common/failure_text.h"
#include "common/sys.h"
#include "run/folder_search.h"
#include "run/options.h"
#include "search/process.h"
#include "search/result_file.h"

namespace msgfind {

namespace {

// A search that completed: 0, or 2 when some rows could not be written to
// standard error (they are all in the result file).
int ExitStatus(const OutputOutcome& outcome) { return outcome.stderr_lost ? 2 : 0; }

}  // namespace

// A path that names a file has no trailing slash.
std::string_view FinalComponent(std::string_view path) { return path.substr(path.rfind('/') + 1); }

int SearchRun(const Frame& caller) {
  const Frame frame{"SearchRun", CsvInput, &caller};
  struct stat info {};
  int err = sys::Stat(CsvInput, info);
  std::string failure;
  if (err != 0) {
    failure = FailureText("stat", CsvInput, err);
    FailureLine(failure);
  }
  // Appending to the export being searched would change it, for good when
  // its records have five fields: refused before anything is written.
  struct stat output {};
  if (err == 0 && !S_ISDIR(info.st_mode) && !CsvOutput.empty() && sys::Stat(CsvOutput, output) == 0 &&
      sys::SameFile(info, output)) {
    Abort(ResultFileIsExportText(CsvOutput, CsvInput), frame);
  }
  if (!CsvOutput.empty()) AppendHeader(frame);
  if (err != 0) FatalLog(failure);
  if (S_ISDIR(info.st_mode)) return ExitStatus(SearchFolder(frame));
  // The search takes its information from a second examination.
  if (int again = sys::Stat(CsvInput, info)) FatalLog(FailureText("stat", CsvInput, again));
  return ExitStatus(process(CsvInput, FinalComponent(CsvInput), frame));
}

}  // namespace msgfind
