// The result file's open policy: which files are opened how, refused, or
// locked for each append (result_file.h).
#include "search/write/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/option_values.h"
#include "common/reserved_descriptors.h"

namespace msgfind {
namespace {

// The reason a block device is refused as the result file: Linux ignores
// O_APPEND on one, so every write would go where the descriptor stands,
// at the device's start after each open, over what is there ("open PATH:
// operation not supported").
constexpr int kNoEndToAppendAt = EOPNOTSUPP;

// A regular file (or a missing one) is opened for reading too where the
// user may read it, so that its last byte is read through the descriptor
// its header goes in by. Anything else is opened write-only: read-write,
// a FIFO or a pipe would have msgfind as a reader of its own, which lets
// a waiting reader's open through before msgfind writes, and keeps a
// write from failing when the real reader leaves. Returns the descriptor,
// or -1 when the path is no longer a regular file or the open failed.
int OpenRegularReadWrite() {
  const int fd = sys::Open(CsvOutput, O_RDWR | O_APPEND | O_CREAT, 0600).fd;
  struct stat info {};
  if (fd >= 0 && sys::Fstat(fd, info) == 0 && !S_ISREG(info.st_mode)) {
    (void)sys::Close(fd);  // replaced since it was examined: nothing was written
    return -1;
  }
  return fd;
}

}  // namespace

ResultFile::~ResultFile() {
  if (fd_ >= 0) (void)sys::Close(fd_);
}

int ResultFile::Open() {
  struct stat named {};
  const int named_err = sys::Stat(CsvOutput, named);
  // A block device is never opened for writing: nothing could go to its end.
  if (named_err == 0 && S_ISBLK(named.st_mode)) return kNoEndToAppendAt;
  if (named_err == ENOENT || (named_err == 0 && S_ISREG(named.st_mode))) fd_ = OpenRegularReadWrite();
  readable_ = fd_ >= 0;
  if (fd_ < 0) {
    // A blocking open, so a FIFO waits for its reader as for any writer. A
    // file the user may not read, or a read-write open that failed, is
    // opened as it always was, and fails, if it does, with that open's reason.
    const sys::Opened file = sys::Open(CsvOutput, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (file.fd < 0) return file.err;
    fd_ = file.fd;
  }
  struct stat info {};
  const bool examined = sys::Fstat(fd_, info) == 0;
  // A path to a standard descriptor that was closed when msgfind started
  // (-o /dev/stdout) fails by the reserved descriptors' rule
  // (reserved_descriptors.h); a block device put in the path's place since
  // it was examined is refused as one named from the start.
  if (const int refused = !examined ? 0 : S_ISBLK(info.st_mode) ? kNoEndToAppendAt : sys::ReservedAsMissing(info)) {
    (void)sys::Close(fd_);  // nothing was written
    fd_ = -1;
    return refused;
  }
  TakeKind(examined, info);
  return 0;
}

void ResultFile::TakeKind(bool examined, const struct stat& info) {
  regular_ = !examined || S_ISREG(info.st_mode);
  // A character device is open in unrelated programs, any of which may hold
  // a lock on it for as long as it likes; what goes there is discarded or
  // shown (a terminal takes each write whole by itself).
  locked_ = regular_ || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  // Opening a pipe, a FIFO or a terminal by its name makes an open file
  // description of msgfind's own, so this changes nobody else's descriptor.
  if (!regular_) nonblocking_ = sys::SetNonBlocking(fd_) == 0;
}

int ResultFile::Close() {
  const int err = sys::Close(fd_);
  fd_ = -1;
  return err;
}

}  // namespace msgfind
