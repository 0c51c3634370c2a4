#include "search/write/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/failure_text.h"
#include "common/reserved_descriptors.h"
#include "common/option_values.h"

namespace msgfind {
namespace {

// The reason a block device is refused as the result file: Linux ignores
// O_APPEND on one, so every write would go where the descriptor stands,
// at the device's start after each open, over what is there ("open PATH:
// operation not supported").
constexpr int kNoEndToAppendAt = EOPNOTSUPP;

// Where this run's last append left the result file: while the file still
// ends there, it ends at the end of this run's own line, and its last byte
// needs no read.
struct LeftAt {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
};
LeftAt left_at;

bool EndsWhereLeft(const struct stat& info) {
  return info.st_dev == left_at.device && info.st_ino == left_at.inode && info.st_size == left_at.size;
}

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
  // A character device is open in unrelated programs, any of which may hold
  // a lock on it for as long as it likes; what goes there is discarded or
  // shown (a terminal takes each write whole by itself).
  locked_ = regular_ || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  // Opening a pipe, a FIFO or a terminal by its name makes an open file
  // description of msgfind's own, so this changes nobody else's descriptor.
  if (!regular_) nonblocking_ = sys::SetNonBlocking(fd_) == 0;
  return 0;
}

int ResultFile::AppendWhole(std::string_view whole_lines, bool header) {
  // A blocking stream may wait for its reader inside the write: only the
  // stops are held there, so that Ctrl-C still ends the run.
  const sys::SignalsHeld held(regular_ || nonblocking_ ? sys::Held::Every : sys::Held::Stops);
  std::optional<sys::ExclusiveLock> lock;  // released before the signals, in the reverse order
  if (locked_) lock.emplace(fd_, sys::LockOwner::OpenFile, held);
  if (regular_) return AppendToRegularFile(whole_lines, header);
  // While a non-blocking stream waits for its reader, every signal acts but
  // a stop, which would leave the run stopped with the lock held.
  size_t written = 0;
  const sigset_t* wait_mask = !nonblocking_ ? nullptr : locked_ ? &held.stops_held() : &held.previous();
  return sys::WriteAll(fd_, whole_lines, written, wait_mask);
}

int ResultFile::AppendToRegularFile(std::string_view whole_lines, bool header) {
  struct stat before {};
  const bool sized = sys::Fstat(fd_, before) == 0;
  // A run that ended inside a row (killed, or its part not taken back)
  // must not have the next header or row join that row. An empty file needs
  // no look. When the last byte cannot be read, a header is put on a line of
  // its own all the same, since an empty line before it does less harm than
  // a header joined to a row; rows are not, or every batch of a file msgfind
  // may write but not read would follow an empty line.
  std::string after_line_feed;  // built only after a cut row
  if (!sized || (before.st_size > 0 && !EndsWhereLeft(before))) {
    char last = 0;
    const bool read = readable_ && sized && sys::ReadAt(fd_, &last, 1, before.st_size - 1).count == 1;
    if (read ? last != '\n' : header) {
      after_line_feed.reserve(whole_lines.size() + 1);
      after_line_feed.append("\n").append(whole_lines);
      whole_lines = after_line_feed;
    }
  }
  size_t written = 0;
  const int err = sys::WriteAll(fd_, whole_lines, written);
  if (err != 0 && written > 0 && sized) TakeBack(fd_, before.st_size, written);
  left_at =
      err == 0 && sized ? LeftAt{before.st_dev, before.st_ino, before.st_size + static_cast<off_t>(written)} : LeftAt{};
  return err;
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
  if (int err = file.AppendWhole(kResultHeader, /*header=*/true)) {
    return AbortEnding(FailureText("write", CsvOutput, err), frame);
  }
  // A full disk or a quota may only show at close on some file systems.
  if (int err = file.Close()) return AbortEnding(FailureText("close", CsvOutput, err), frame);
  return std::nullopt;
}

}  // namespace msgfind
