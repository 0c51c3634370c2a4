#include "search/result_file.h"

#include <fcntl.h>

#include "common/failure_text.h"
#include "common/sys.h"
#include "run/options.h"
#include "search/result_line.h"

namespace msgfind {
namespace {

// Opens CsvOutput for one write phase, runs `write` on it and closes it;
// any failure aborts with its text.
template <typename WriteFn>
void WritePhase(const Frame& frame, WriteFn write) {
  sys::Opened file = sys::Open(CsvOutput, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (file.fd < 0) Abort(FailureText("open", CsvOutput, file.err), frame);
  if (int err = write(file.fd)) {
    (void)sys::Close(file.fd);
    Abort(FailureText("write", CsvOutput, err), frame);
  }
  // A full disk or a quota may only show at close on some file systems.
  if (int err = sys::Close(file.fd)) Abort(FailureText("close", CsvOutput, err), frame);
}

}  // namespace

void AppendHeader(const Frame& caller) {
  const Frame frame{"AppendHeader", CsvOutput, &caller};
  WritePhase(frame, [](int fd) { return sys::WriteAll(fd, kResultHeader); });
}

void AppendRows(const KeptMatches& messages, const Frame& caller) {
  const Frame frame{"AppendRows", CsvOutput, &caller};
  WritePhase(frame, [&](int fd) {
    int write_err = 0;
    std::optional<std::string> spill_failure = messages.WriteTo([&](std::string_view batch) {
      if (write_err == 0) write_err = sys::WriteAll(fd, batch);
    });
    if (spill_failure) {
      (void)sys::Close(fd);
      Abort(*spill_failure, frame);
    }
    return write_err;
  });
}

}  // namespace msgfind
