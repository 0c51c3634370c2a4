#include "search/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "common/failure_text.h"
#include "common/option_values.h"

namespace msgfind {

ResultFile::~ResultFile() {
  if (fd_ >= 0) (void)sys::Close(fd_);
}

int ResultFile::Open() {
  // A blocking open, so a FIFO waits for its reader as for any writer.
  const sys::Opened file = sys::Open(CsvOutput, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (file.fd < 0) return file.err;
  fd_ = file.fd;
  struct stat info {};
  regular_ = sys::Fstat(fd_, info) != 0 || S_ISREG(info.st_mode);
  // Opening a pipe, a FIFO or a terminal by its name makes an open file
  // description of msgfind's own, so this changes nobody else's descriptor.
  if (!regular_) nonblocking_ = sys::SetNonBlocking(fd_) == 0;
  return 0;
}

int ResultFile::AppendWhole(std::string_view whole_lines) {
  return regular_ ? AppendToRegularFile(whole_lines) : AppendToStream(whole_lines);
}

int ResultFile::AppendToRegularFile(std::string_view whole_lines) {
  const sys::SignalsHeld held;
  return sys::WriteAll(fd_, whole_lines);
}

int ResultFile::AppendToStream(std::string_view whole_lines) {
  size_t written = 0;
  // A stream left blocking is written with no signal held, so that a
  // stalled reader holds none off either.
  if (!nonblocking_) return sys::WriteAll(fd_, whole_lines, written);
  const sys::SignalsHeld held;
  return sys::WriteAll(fd_, whole_lines, written, &held.previous());
}

int ResultFile::Close() {
  const int err = sys::Close(fd_);
  fd_ = -1;
  return err;
}

std::optional<Ending> AppendHeader(const Frame& caller) {
  const Frame frame{"AppendHeader", CsvOutput, &caller};
  // A run that was ended inside a row (before rows were written whole, or
  // by a limit on the file's size) must not have the header join it.
  char last = '\n';
  const bool after_partial_line = sys::LastByte(CsvOutput, last) && last != '\n';
  ResultFile file;
  if (int err = file.Open()) return AbortEnding(FailureText("open", CsvOutput, err), frame);
  std::string header = after_partial_line ? "\n" : "";
  header += kResultHeader;
  if (int err = file.AppendWhole(header)) return AbortEnding(FailureText("write", CsvOutput, err), frame);
  // A full disk or a quota may only show at close on some file systems.
  if (int err = file.Close()) return AbortEnding(FailureText("close", CsvOutput, err), frame);
  return std::nullopt;
}

}  // namespace msgfind
