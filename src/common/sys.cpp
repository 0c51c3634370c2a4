#include "common/sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace msgfind::sys {
namespace {

// The one retry of the seam: runs `call` again for as long as a signal
// interrupts it. Returns its result; errno holds the error of a failed one.
template <class Call>
auto Retried(Call&& call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// 0, or the error number of a call that reports failure as -1.
int Status(int result) { return result == 0 ? 0 : errno; }

ReadResult Counted(ssize_t n) {
  if (n >= 0) return {static_cast<size_t>(n), 0};
  return {0, errno};
}

Opened Descriptor(int fd) {
  if (fd >= 0) return {fd, 0};
  return {-1, errno};
}

}  // namespace

Opened Open(const std::string& path, int flags, mode_t mode) {
  return Descriptor(Retried([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); }));
}

Opened OpenUnlinked(const std::string& dir) {
  const Opened file = Open(dir, O_TMPFILE | O_RDWR, 0600);
  if (file.fd >= 0 || (file.err != EOPNOTSUPP && file.err != EISDIR && file.err != EINVAL)) return file;
  std::string path = dir + "/msgfind-XXXXXX";
  const Opened named = Descriptor(Retried([&] { return ::mkostemp(path.data(), O_CLOEXEC); }));
  if (named.fd >= 0) (void)Retried([&] { return ::unlink(path.c_str()); });
  return named;
}

ReadResult Read(int fd, char* buffer, size_t size) {
  return Counted(Retried([&] { return ::read(fd, buffer, size); }));
}

ReadResult ReadAt(int fd, char* buffer, size_t size, off_t offset) {
  return Counted(Retried([&] { return ::pread(fd, buffer, size, offset); }));
}

ReadResult ReadFullAt(int fd, char* buffer, size_t size, off_t offset) {
  ReadResult whole;
  while (whole.count < size) {
    const ReadResult got =
        ReadAt(fd, buffer + whole.count, size - whole.count, offset + static_cast<off_t>(whole.count));
    if (got.err != 0) return {whole.count, got.err};
    if (got.count == 0) break;  // the file ends first
    whole.count += got.count;
  }
  return whole;
}

ReadResult ReadDirectory(int fd, char* buffer, size_t size) {
  return Counted(Retried([&] { return ::getdents64(fd, buffer, size); }));
}

int WriteAll(int fd, std::string_view bytes) {
  size_t written = 0;
  return WriteAll(fd, bytes, written);
}

namespace {

// Waits until `fd` takes more bytes, or has failed so that a write reports
// why. Returns 0 or the error number.
int WaitWritable(int fd, const sigset_t* wait_mask) {
  pollfd wait{fd, POLLOUT, 0};
  return Retried([&] { return ::ppoll(&wait, 1, nullptr, wait_mask); }) >= 0 ? 0 : errno;
}

// How much of `bytes` one write takes when it may take at most `most`:
// all of it when it fits, else up to the last line feed inside `most`, or
// `most` itself when one line is longer.
size_t PieceOf(std::string_view bytes, size_t most) {
  if (bytes.size() <= most) return bytes.size();
  const size_t line_end = bytes.rfind('\n', most - 1);
  return line_end == std::string_view::npos ? most : line_end + 1;
}

}  // namespace

int WriteAll(int fd, std::string_view bytes, size_t& written, const sigset_t* wait_mask) {
  static_assert(EAGAIN == EWOULDBLOCK, "one error number for a non-blocking descriptor that takes no more");
  written = 0;
  size_t most = bytes.size();  // the longest write made: less once one was too long for a message
  while (!bytes.empty()) {
    const size_t piece = PieceOf(bytes, most);
    const ssize_t n = Retried([&] { return ::write(fd, bytes.data(), piece); });
    if (n < 0) {
      if (errno == EMSGSIZE && piece > 1) {
        most = piece / 2;
        continue;
      }
      if (errno != EAGAIN) return errno;
      // A wait that cannot be made leaves the write's own reason.
      if (WaitWritable(fd, wait_mask) != 0) return EAGAIN;
      continue;
    }
    // A write of zero bytes on a non-empty buffer makes no progress; Linux
    // reports a full device as ENOSPC, so treat it the same way.
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(n));
    written += static_cast<size_t>(n);
  }
  return 0;
}

void IgnoreSignal(int signal) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  (void)::sigaction(signal, &ignore, nullptr);
}

namespace {

void AddStops(sigset_t& set) {
  for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&set, stop);
}

}  // namespace

SignalsHeld::SignalsHeld(Held which) {
  sigset_t held;
  if (which == Held::Every) {
    sigfillset(&held);  // the system leaves out those that cannot be held
  } else {
    sigemptyset(&held);
    AddStops(held);
  }
  (void)::sigprocmask(SIG_BLOCK, &held, &previous_);
  stops_held_ = previous_;
  AddStops(stops_held_);
}

SignalsHeld::~SignalsHeld() { (void)::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

bool AppendsAtTheEnd(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_APPEND) != 0;
}

int SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  return 0;
}

namespace {

int Flock(int fd, int operation) {
  return Status(Retried([&] { return ::flock(fd, operation); }));
}

// A lock of the process on the whole file (fcntl), of `type` (F_WRLCK or
// F_UNLCK); `wait` waits while another process holds one.
int RecordLock(int fd, short type, bool wait) {
  struct flock whole {};  // from the start, of length 0: to the end, however far it grows
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  return Status(Retried([&] { return ::fcntl(fd, wait ? F_SETLKW : F_SETLK, &whole); }));
}

int Lock(int fd, LockOwner owner, bool wait) {
  if (owner == LockOwner::OpenFile) return Flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  return RecordLock(fd, F_WRLCK, wait);
}

// Whether `err`, of a lock that does not wait, means that another owner holds it.
bool HeldByAnother(int err, LockOwner owner) {
  return owner == LockOwner::OpenFile ? err == EWOULDBLOCK : err == EAGAIN || err == EACCES;
}

int LockExclusive(int fd, LockOwner owner, const sigset_t& wait_mask) {
  const int err = Lock(fd, owner, /*wait=*/false);
  if (!HeldByAnother(err, owner)) return err;
  sigset_t held;
  (void)::sigprocmask(SIG_SETMASK, &wait_mask, &held);
  const int waited = Lock(fd, owner, /*wait=*/true);
  (void)::sigprocmask(SIG_SETMASK, &held, nullptr);
  return waited;
}

}  // namespace

ExclusiveLock::ExclusiveLock(int fd, LockOwner owner, const SignalsHeld& held)
    : fd_(fd), owner_(owner), locked_(LockExclusive(fd, owner, held.previous()) == 0) {}

ExclusiveLock::~ExclusiveLock() {
  if (!locked_) return;
  (void)(owner_ == LockOwner::OpenFile ? Flock(fd_, LOCK_UN) : RecordLock(fd_, F_UNLCK, /*wait=*/false));
}

int Truncate(int fd, off_t size) {
  return Status(Retried([&] { return ::ftruncate(fd, size); }));
}

int Stat(const std::string& path, struct stat& info) {
  return Status(Retried([&] { return ::stat(path.c_str(), &info); }));
}

int Lstat(const std::string& path, struct stat& info) {
  return Status(Retried([&] { return ::lstat(path.c_str(), &info); }));
}

int Fstat(int fd, struct stat& info) {
  return Status(Retried([&] { return ::fstat(fd, &info); }));
}

int Fstatfs(int fd, struct statfs& info) {
  return Status(Retried([&] { return ::fstatfs(fd, &info); }));
}

int Close(int fd) {
  if (::close(fd) == 0) return 0;
  // Interrupted, the descriptor is gone all the same and nothing is left to
  // repeat; an interruption is never reported.
  return errno == EINTR ? 0 : errno;
}

}  // namespace msgfind::sys
