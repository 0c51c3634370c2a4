#include "search/result_file.h"

#include <fcntl.h>

#include "common/failure_text.h"
#include "common/option_values.h"

namespace msgfind {

sys::Opened OpenResultFile() { return sys::Open(CsvOutput, O_WRONLY | O_APPEND | O_CREAT, 0600); }

int AppendWhole(int fd, std::string_view whole_lines) {
  const sys::TerminationSignalsHeld held;
  return sys::WriteAll(fd, whole_lines);
}

std::optional<Ending> AppendHeader(const Frame& caller) {
  const Frame frame{"AppendHeader", CsvOutput, &caller};
  // A run that was ended inside a row (before rows were written whole, or
  // by a limit on the file's size) must not have the header join it.
  char last = '\n';
  const bool after_partial_line = sys::LastByte(CsvOutput, last) && last != '\n';
  sys::Opened file = OpenResultFile();
  if (file.fd < 0) return AbortEnding(FailureText("open", CsvOutput, file.err), frame);
  std::string header = after_partial_line ? "\n" : "";
  header += kResultHeader;
  if (int err = AppendWhole(file.fd, header)) {
    (void)sys::Close(file.fd);
    return AbortEnding(FailureText("write", CsvOutput, err), frame);
  }
  // A full disk or a quota may only show at close on some file systems.
  if (int err = sys::Close(file.fd)) return AbortEnding(FailureText("close", CsvOutput, err), frame);
  return std::nullopt;
}

}  // namespace msgfind
