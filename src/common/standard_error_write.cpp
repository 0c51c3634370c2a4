#include "common/standard_error_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/sys.h"

namespace msgfind {
namespace {

// Whether standard error is a file that runs share by agreement: a regular
// file, a pipe or a FIFO, a socket.
bool SharedByRuns() {
  struct stat info {};
  return sys::Fstat(STDERR_FILENO, info) == 0 &&
         (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

int WriteEndingInALine(std::string_view text) {
  size_t written = 0;
  const int err = sys::WriteAll(STDERR_FILENO, text, written);
  if (err != 0 && written > 0 && text[written - 1] != '\n') (void)sys::WriteAll(STDERR_FILENO, "\n");
  return err;
}

}  // namespace

int WriteStandardError(std::string_view text) {
  if (text.empty()) return 0;
  if (!SharedByRuns()) return WriteEndingInALine(text);
  const sys::SignalsHeld stops(sys::Held::Stops);
  const sys::ExclusiveLock lock(STDERR_FILENO, sys::LockOwner::Process, stops);
  return WriteEndingInALine(text);
}

}  // namespace msgfind
