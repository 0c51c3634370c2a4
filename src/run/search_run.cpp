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
  if (!CsvOutput.empty()) AppendHeader(frame);
  if (err != 0) FatalLog(failure);
  if (S_ISDIR(info.st_mode)) {
    SearchFolder(frame);
    return 0;
  }
  // The search takes its information from a second examination.
  if (int again = sys::Stat(CsvInput, info)) FatalLog(FailureText("stat", CsvInput, again));
  process(CsvInput, FinalComponent(CsvInput), frame);
  return 0;
}

}  // namespace msgfind
