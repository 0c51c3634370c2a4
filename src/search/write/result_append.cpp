// The result file's appends: one critical section each, under the file's
// lock, with the last byte's check and the take-back of a failed write on a
// regular file (result_file.h).
#include <sys/stat.h>

#include <optional>

#include "search/write/result_file.h"

namespace msgfind {
namespace {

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

}  // namespace msgfind
