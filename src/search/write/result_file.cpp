#include "search/write/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/failure_text.h"
#include "common/option_values.h"

namespace msgfind {
namespace {

// The reason a block device is refused as the result file: Linux ignores
// O_APPEND on one, so every write would go where the descriptor stands,
// at the device's start after each open, over what is there ("open PATH:
// operation not supported").
constexpr int kNoEndToAppendAt = EOPNOTSUPP;

// The advisory lock of a regular result file, held while it lives. It is a
// lock of the open file description (flock), not of the process (fcntl): a
// close of another descriptor of the file does not release it. It is taken
// with signals held, and dropped before they are let through again, so a
// held stop (Ctrl-Z) stops a run that holds no lock, and no other run
// waits for one that is stopped; waiting for another run's lock, the run
// takes every signal as it would without the lock.
// Without lock support on the file system (ENOLCK, EOPNOTSUPP, EINVAL,
// ENOSYS) the append goes on unlocked: a run alone needs none.
class AppendLock {
 public:
  AppendLock(int fd, const sys::SignalsHeld& held) : fd_(fd), locked_(sys::LockExclusive(fd, held.previous()) == 0) {}
  ~AppendLock() {
    if (locked_) (void)sys::Unlock(fd_);  // closing the file would release it all the same
  }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

 private:
  int fd_;
  bool locked_;
};

// Takes back the `written` bytes of a failed append that began at `start`,
// only while the file still ends where they left it, so nothing that a
// writer without the lock added since is ever cut. A cut that fails leaves
// them; the failure reported is the write's either way.
void TakeBack(int fd, off_t start, size_t written) {
  struct stat now {};
  if (sys::Fstat(fd, now) == 0 && now.st_size == start + static_cast<off_t>(written)) (void)sys::Truncate(fd, start);
}

}  // namespace

ResultFile::~ResultFile() {
  if (fd_ >= 0) (void)sys::Close(fd_);
}

int ResultFile::Open() {
  // A regular file (or a missing one) is opened for reading too where the
  // user may read it, so that its last byte is read through the descriptor
  // its header goes in by. Anything else is opened write-only: read-write,
  // a FIFO or a pipe would have msgfind as a reader of its own, which lets
  // a waiting reader's open through before msgfind writes, and keeps a
  // write from failing when the real reader leaves.
  struct stat named {};
  const int named_err = sys::Stat(CsvOutput, named);
  // A block device is never opened for writing: nothing could go to its end.
  if (named_err == 0 && S_ISBLK(named.st_mode)) return kNoEndToAppendAt;
  if (named_err == ENOENT || (named_err == 0 && S_ISREG(named.st_mode))) {
    const sys::Opened both = sys::Open(CsvOutput, O_RDWR | O_APPEND | O_CREAT, 0600);
    fd_ = both.fd;
  }
  struct stat info {};
  if (fd_ >= 0 && sys::Fstat(fd_, info) == 0 && !S_ISREG(info.st_mode)) {
    (void)sys::Close(fd_);  // replaced since it was examined: nothing was written
    fd_ = -1;
  }
  readable_ = fd_ >= 0;
  if (fd_ < 0) {
    // A blocking open, so a FIFO waits for its reader as for any writer. A
    // file the user may not read, or a read-write open that failed, is
    // opened as it always was, and fails, if it does, with that open's reason.
    const sys::Opened file = sys::Open(CsvOutput, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (file.fd < 0) return file.err;
    fd_ = file.fd;
  }
  const bool examined = sys::Fstat(fd_, info) == 0;
  // A path to a standard descriptor that was closed when msgfind started
  // (-o /dev/stdout) fails by the reserved descriptors' rule (sys.h); a
  // block device put in the path's place since it was examined is refused
  // as one named from the start.
  if (const int refused = !examined ? 0 : S_ISBLK(info.st_mode) ? kNoEndToAppendAt : sys::ReservedAsMissing(info)) {
    (void)sys::Close(fd_);  // nothing was written
    fd_ = -1;
    return refused;
  }
  regular_ = !examined || S_ISREG(info.st_mode);
  // Opening a pipe, a FIFO or a terminal by its name makes an open file
  // description of msgfind's own, so this changes nobody else's descriptor.
  if (!regular_) nonblocking_ = sys::SetNonBlocking(fd_) == 0;
  return 0;
}

int ResultFile::AppendWhole(std::string_view whole_lines, bool on_a_new_line) {
  return regular_ ? AppendToRegularFile(whole_lines, on_a_new_line) : AppendToStream(whole_lines);
}

int ResultFile::AppendToRegularFile(std::string_view whole_lines, bool on_a_new_line) {
  // A line feed for a header, built before the critical section.
  const std::string after_line_feed = on_a_new_line ? "\n" + std::string(whole_lines) : std::string();
  const sys::SignalsHeld held;
  const AppendLock lock(fd_, held);  // released before the signals, in the reverse order
  struct stat before {};
  const bool sized = sys::Fstat(fd_, before) == 0;
  // A run that ended inside a row (killed, or its part not taken back)
  // must not have the header join that row. An empty file needs no look;
  // the last byte of one that cannot be read is taken for inside a line,
  // since an empty line before the header does less harm than a header
  // joined to a row.
  if (on_a_new_line && (!sized || before.st_size > 0)) {
    char last = 0;
    const bool read = readable_ && sized && sys::ReadAt(fd_, &last, 1, before.st_size - 1).count == 1;
    if (!read || last != '\n') whole_lines = after_line_feed;
  }
  size_t written = 0;
  const int err = sys::WriteAll(fd_, whole_lines, written);
  if (err != 0 && written > 0 && sized) TakeBack(fd_, before.st_size, written);
  return err;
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
  ResultFile file;
  if (int err = file.Open()) return AbortEnding(FailureText("open", CsvOutput, err), frame);
  if (int err = file.AppendWhole(kResultHeader, /*on_a_new_line=*/true)) {
    return AbortEnding(FailureText("write", CsvOutput, err), frame);
  }
  // A full disk or a quota may only show at close on some file systems.
  if (int err = file.Close()) return AbortEnding(FailureText("close", CsvOutput, err), frame);
  return std::nullopt;
}

}  // namespace msgfind
