// The header step of a run: the header line appended to the result file
// (result_file.h).
#include "common/failure_text.h"
#include "common/option_values.h"
#include "search/write/result_file.h"

namespace msgfind {

std::optional<Ending> AppendHeader(const Frame& caller) {
  const Frame frame{"AppendHeader", CsvOutput, &caller};
  ResultFile file;
  if (int err = file.Open()) return AbortEnding(FailureText("open", CsvOutput, err), frame);
  if (int err = file.AppendWhole(kResultHeader, /*header=*/true)) {
    return AbortEnding(FailureText("write", CsvOutput, err), frame);
  }
  // A full disk or a quota may only show at close on some file systems.
  if (int err = file.Close()) return AbortEnding(FailureText("close", CsvOutput, err), frame);
  return std::nullopt;
}

}  // namespace msgfind
