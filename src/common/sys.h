// The system calls msgfind makes, each repeated at once when a signal
// interrupts it (EINTR), by one retry (sys.cpp), so an interruption is never
// reported. No other file makes a system call that can be interrupted, or
// makes a temporary file. Every call
// returns 0 or a result on success and the error number on failure; none
// touches errno's meaning for the caller. close() is never repeated: on Linux
// the descriptor is gone even when it reports EINTR.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace msgfind::sys {

struct Opened {
  int fd = -1;  // the new descriptor, or -1
  int err = 0;  // the error number when fd is -1
};

Opened Open(const std::string& path, int flags, mode_t mode = 0);

// A new file in the folder `dir`, for reading and writing, that no name
// reaches: O_TMPFILE where the file system has it, else a unique name
// removed at once.
Opened OpenUnlinked(const std::string& dir);

struct ReadResult {
  size_t count = 0;  // bytes read; 0 at the end of the file
  int err = 0;       // the error number of a failed read
};

ReadResult Read(int fd, char* buffer, size_t size);

// Reads at `offset` without moving the file's position (pread).
ReadResult ReadAt(int fd, char* buffer, size_t size, off_t offset);
// The same for all `size` bytes, continuing short reads: a count below
// `size` without an error means the file ends first.
ReadResult ReadFullAt(int fd, char* buffer, size_t size, off_t offset);

// Reads the next entries of an open folder into `buffer` as linux_dirent64
// records (getdents64). A count of 0 means the listing is complete.
ReadResult ReadDirectory(int fd, char* buffer, size_t size);

// Writes all of `bytes`, continuing short writes. On a descriptor that is
// non-blocking it waits (ppoll) whenever the descriptor takes no more for
// now, so a full pipe is waited for, not reported. A write that is too long
// for one message (EMSGSIZE: a SOCK_SEQPACKET or SOCK_DGRAM socket) is
// made again in pieces of half the length, as long as it takes, each piece
// ending at a line's end where a line feed lies inside it, so a message
// holds whole lines unless one line is longer than the socket takes: that
// line goes in the largest pieces found. Returns 0 or the error number.
int WriteAll(int fd, std::string_view bytes);
// The same, counting in `written` the bytes that went out before a failure.
// While it waits, the signal mask is `wait_mask` when given: a caller that
// holds signals lets them act during the wait, and only there.
int WriteAll(int fd, std::string_view bytes, size_t& written, const sigset_t* wait_mask = nullptr);

// Sets the action of `signal` to be ignored.
void IgnoreSignal(int signal);

// The signals a SignalsHeld holds: every one that can be held (SIGKILL and
// SIGSTOP cannot), or only those that stop the run from the terminal
// (SIGTSTP, SIGTTIN, SIGTTOU), for a write that may wait for its reader and
// must still end on Ctrl-C.
enum class Held { Every, Stops };

// Holds signals while it lives: one that arrives meanwhile acts as soon as
// it ends.
class SignalsHeld {
 public:
  explicit SignalsHeld(Held which = Held::Every);
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // The mask from before, for a wait during which the signals may act: the
  // wait for a lock, which the run does not hold yet.
  const sigset_t& previous() const { return previous_; }
  // The mask from before with the stops held, for a wait under a lock: a
  // signal that ends the run acts, but none stops a run that holds a lock.
  const sigset_t& stops_held() const { return stops_held_; }

 private:
  sigset_t previous_;    // the mask to restore
  sigset_t stops_held_;  // previous_ and the stops
};

// Whether writes through the open file description of `fd` go to the
// file's end (O_APPEND); false when it cannot be told.
bool AppendsAtTheEnd(int fd);

// Makes writes through the open file description of `fd` non-blocking
// (fcntl F_SETFL). Returns 0 or the error number.
int SetNonBlocking(int fd);

// Who owns an advisory lock. The open file description (flock): a close of
// another descriptor of the file does not release it, but processes that
// share the description share the lock. The process (fcntl): processes
// that share one open file description, as runs share an inherited
// standard error, still exclude each other, but any close of a descriptor
// of the file by the process releases it.
enum class LockOwner { OpenFile, Process };

// An exclusive advisory lock of the whole file open on `fd` while it lives,
// taken under signals the caller holds (`held`): a free lock is taken with
// them held; while another owner holds it, msgfind waits with the signal
// mask held.previous(), so that a signal acts during the wait, and only
// there. (A stop signal that comes in the instant between the lock's grant
// and the mask's return still stops a run that holds it: no system call
// waits for a lock under a mask of its own.) Without lock support on the
// file system (ENOLCK, EOPNOTSUPP, EINVAL, ENOSYS), or any other failure,
// nothing is locked: a run alone needs no lock. It is made after `held` and
// so released before the signals are let through again.
class ExclusiveLock {
 public:
  ExclusiveLock(int fd, LockOwner owner, const SignalsHeld& held);
  ~ExclusiveLock();  // closing the file would release it all the same
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  int fd_;
  LockOwner owner_;
  bool locked_;
};

// Cuts the open file down to `size` bytes (ftruncate). Returns 0 or the
// error number.
int Truncate(int fd, off_t size);

// Examines a path following symbolic links (Stat) or not (Lstat).
int Stat(const std::string& path, struct stat& info);
int Lstat(const std::string& path, struct stat& info);
// Examines an open descriptor (fstat).
int Fstat(int fd, struct stat& info);
// Examines the file system an open descriptor's file lies on (fstatfs).
int Fstatfs(int fd, struct statfs& info);

// The two examinations name one file: the same device and inode.
inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Closes once. Returns 0 (also when interrupted) or the error number.
int Close(int fd);

}  // namespace msgfind::sys
