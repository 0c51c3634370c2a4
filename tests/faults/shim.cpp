// A preload library that makes chosen system calls of msgfind fail or fall
// short, for the fault tests. It is loaded with LD_PRELOAD and steered by
// two environment variables:
//
//   MSGFIND_FAULTS="RULE;RULE;..."   RULE is FAMILY@CALLS=ACTION
//   MSGFIND_FAULT_LOG=PATH           appends one line per open, close and write
//                                    ("write FD COUNT lf" when the bytes
//                                    written end in a line feed, else "cut")
//   MSGFIND_FAULT_NOFILE=N           sets RLIMIT_NOFILE to N once the program
//                                    is loaded (the loader needs descriptors);
//                                    +N: N more than the lowest free number
//                                    then, so N descriptors are left whatever
//                                    the program inherited
//
// FAMILY: open (open, open64, openat, openat64), read (read, __read_chk),
// pread (pread, pread64), write, stat (stat, stat64, __xstat, fstatat and statx without
// AT_SYMLINK_NOFOLLOW), lstat (lstat, lstat64, __lxstat, and fstatat and
// statx with it), fstat (fstat, fstat64, __fxstat), getdents (getdents64),
// close.
// CALLS: N (the Nth call of the family, from 1), N+ (the Nth and every later
// one) or * (every call).
// ACTION:
//   eintr, eio, enoent, enospc   fail with that error, without making the call
//                                (close: closes, then reports the error);
//   short / shortN               read, pread, write, getdents: move at most 1 (N) byte(s);
//   term                         write: send SIGTERM to the process, then write;
//   signalN                      write: send signal number N to the process, then write;
//   truncateN                    read: shrink the file being read to N bytes first;
//   append                       read: append MSGFIND_FAULT_APPEND to it first;
//   overwriteN                   read: write MSGFIND_FAULT_APPEND over its bytes from offset N first;
//   unlink                       open, stat, lstat: remove the path first.
// A call right after an injected failure of the same family always goes
// through, so a program that repeats an interrupted call makes progress.
//
// Its own work (the log, the files it changes) uses raw system calls, so it
// is neither counted nor faulted, and its descriptors are gone before the
// program's next call.
#undef _FORTIFY_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Family { kOpen, kRead, kPread, kWrite, kStat, kLstat, kFstat, kGetdents, kClose, kFamilies };
const char* const kFamilyNames[kFamilies] = {"open",  "read",  "pread",    "write", "stat",
                                             "lstat", "fstat", "getdents", "close"};

enum Action { kNone, kFail, kShort, kTruncate, kAppend, kOverwrite, kUnlink, kSignal };

struct Rule {
  Family family;
  long first;   // first call number the rule applies to
  bool onward;  // applies to every call from `first` on
  Action action;
  int err;      // for kFail
  long amount;  // for kShort, kTruncate and kOverwrite; the signal's number for kSignal
};

constexpr int kMaxRules = 16;
Rule rules[kMaxRules];
int rule_count = -1;  // -1 until the environment has been read
long calls[kFamilies];
bool just_failed[kFamilies];

// Paths of open descriptors, for truncate and append.
constexpr int kMaxFds = 1024;
char* fd_paths[kMaxFds];

void ParseRules() {
  rule_count = 0;
  const char* plan = std::getenv("MSGFIND_FAULTS");
  if (plan == nullptr) return;
  while (*plan != '\0' && rule_count < kMaxRules) {
    const char* end = std::strchr(plan, ';');
    size_t length = end == nullptr ? std::strlen(plan) : static_cast<size_t>(end - plan);
    char text[128] = {};
    std::memcpy(text, plan, length < sizeof text - 1 ? length : sizeof text - 1);
    plan += length + (end == nullptr ? 0 : 1);

    char* at = std::strchr(text, '@');
    char* eq = std::strchr(text, '=');
    if (at == nullptr || eq == nullptr || eq < at) continue;
    *at = '\0';
    *eq = '\0';
    Rule rule{};
    int family = 0;
    while (family < kFamilies && std::strcmp(text, kFamilyNames[family]) != 0) ++family;
    if (family == kFamilies) continue;
    rule.family = static_cast<Family>(family);
    const char* which = at + 1;
    if (std::strcmp(which, "*") == 0) {
      rule.first = 1;
      rule.onward = true;
    } else {
      char* rest = nullptr;
      rule.first = std::strtol(which, &rest, 10);
      rule.onward = rest != nullptr && *rest == '+';
    }
    const char* action = eq + 1;
    if (std::strcmp(action, "eintr") == 0) {
      rule.action = kFail, rule.err = EINTR;
    } else if (std::strcmp(action, "eio") == 0) {
      rule.action = kFail, rule.err = EIO;
    } else if (std::strcmp(action, "enoent") == 0) {
      rule.action = kFail, rule.err = ENOENT;
    } else if (std::strcmp(action, "enospc") == 0) {
      rule.action = kFail, rule.err = ENOSPC;
    } else if (std::strncmp(action, "short", 5) == 0) {
      rule.action = kShort, rule.amount = action[5] != '\0' ? std::atol(action + 5) : 1;
    } else if (std::strncmp(action, "truncate", 8) == 0) {
      rule.action = kTruncate, rule.amount = std::atol(action + 8);
    } else if (std::strcmp(action, "append") == 0) {
      rule.action = kAppend;
    } else if (std::strncmp(action, "overwrite", 9) == 0) {
      rule.action = kOverwrite, rule.amount = std::atol(action + 9);
    } else if (std::strcmp(action, "unlink") == 0) {
      rule.action = kUnlink;
    } else if (std::strcmp(action, "term") == 0) {
      rule.action = kSignal, rule.amount = SIGTERM;
    } else if (std::strncmp(action, "signal", 6) == 0) {
      rule.action = kSignal, rule.amount = std::atol(action + 6);
    } else {
      continue;
    }
    rules[rule_count++] = rule;
  }
}

// Counts one call of `family` and returns the rule that applies to it, if any.
const Rule* Next(Family family) {
  if (rule_count < 0) ParseRules();
  long n = ++calls[family];
  if (just_failed[family]) {
    just_failed[family] = false;
    return nullptr;
  }
  for (int i = 0; i < rule_count; ++i) {
    const Rule& r = rules[i];
    if (r.family == family && (n == r.first || (r.onward && n > r.first))) {
      if (r.action == kFail) just_failed[family] = true;
      return &r;
    }
  }
  return nullptr;
}

__attribute__((format(printf, 1, 2))) void Log(const char* format, ...) {
  const char* path = std::getenv("MSGFIND_FAULT_LOG");
  if (path == nullptr) return;
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n <= 0) return;
  long fd = syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)syscall(SYS_write, fd, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
  (void)syscall(SYS_close, fd);
}

void Remember(int fd, const char* path) {
  if (fd < 0 || fd >= kMaxFds) return;
  std::free(fd_paths[fd]);
  fd_paths[fd] = strdup(path);
}

void Forget(int fd) {
  if (fd < 0 || fd >= kMaxFds) return;
  std::free(fd_paths[fd]);
  fd_paths[fd] = nullptr;
}

void Unlink(const char* path) { (void)syscall(SYS_unlinkat, AT_FDCWD, path, 0); }

// Changes the file behind `fd` before the program reads from it.
void ChangeFile(int fd, const Rule& rule) {
  if (fd < 0 || fd >= kMaxFds || fd_paths[fd] == nullptr) return;
  if (rule.action == kTruncate) {
    (void)syscall(SYS_truncate, fd_paths[fd], rule.amount);
  } else if (rule.action == kAppend || rule.action == kOverwrite) {
    const char* text = std::getenv("MSGFIND_FAULT_APPEND");
    if (text == nullptr) return;
    const int append = rule.action == kAppend ? O_APPEND : 0;
    long out = syscall(SYS_openat, AT_FDCWD, fd_paths[fd], O_WRONLY | append | O_CLOEXEC, 0);
    if (out < 0) return;
    if (append != 0) {
      (void)syscall(SYS_write, out, text, std::strlen(text));
    } else {
      (void)syscall(SYS_pwrite64, out, text, std::strlen(text), rule.amount);
    }
    (void)syscall(SYS_close, out);
  }
}

template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

int Failed(int err) {
  errno = err;
  return -1;
}

// The common part of every open: faults, the real call, the log.
template <typename Call>
int DoOpen(const char* path, Call call) {
  const Rule* rule = Next(kOpen);
  if (rule != nullptr && rule->action == kFail) return Failed(rule->err);
  if (rule != nullptr && rule->action == kUnlink) Unlink(path);
  int fd = call();
  int saved = errno;
  if (fd >= 0) {
    Remember(fd, path);
    Log("open %d %s\n", fd, path);
  }
  errno = saved;
  return fd;
}

template <typename Call>
ssize_t DoRead(int fd, size_t count, Call call, Family family = kRead) {
  const Rule* rule = Next(family);
  if (rule != nullptr && rule->action == kFail) return Failed(rule->err);
  if (rule != nullptr && rule->action == kShort && count > static_cast<size_t>(rule->amount)) {
    count = static_cast<size_t>(rule->amount);
  }
  if (rule != nullptr) ChangeFile(fd, *rule);
  return call(count);
}

template <typename Call>
int DoStat(Family family, const char* path, Call call) {
  const Rule* rule = Next(family);
  if (rule != nullptr && rule->action == kFail) return Failed(rule->err);
  if (rule != nullptr && rule->action == kUnlink) Unlink(path);
  return call();
}

template <typename Call>
int DoFstat(Call call) {
  const Rule* rule = Next(kFstat);
  if (rule != nullptr && rule->action == kFail) return Failed(rule->err);
  return call();
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

__attribute__((constructor)) void LimitDescriptors() {
  const char* limit = std::getenv("MSGFIND_FAULT_NOFILE");
  if (limit == nullptr) return;
  long most = std::atol(limit + (limit[0] == '+' ? 1 : 0));
  if (limit[0] == '+') {
    // N past the lowest free number, whatever the program inherited.
    long lowest = 0;
    while (fcntl(static_cast<int>(lowest), F_GETFD) >= 0) ++lowest;
    most += lowest;
  }
  rlimit value{static_cast<rlim_t>(most), static_cast<rlim_t>(most)};
  (void)setrlimit(RLIMIT_NOFILE, &value);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  static auto real = Real<int (*)(const char*, int, ...)>("open");
  return DoOpen(path, [&] { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  static auto real = Real<int (*)(const char*, int, ...)>("open64");
  return DoOpen(path, [&] { return real(path, flags, mode); });
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  static auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  return DoOpen(path, [&] { return real(dirfd, path, flags, mode); });
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  static auto real = Real<int (*)(int, const char*, int, ...)>("openat64");
  return DoOpen(path, [&] { return real(dirfd, path, flags, mode); });
}

ssize_t read(int fd, void* buffer, size_t count) {
  static auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
  return DoRead(fd, count, [&](size_t n) { return real(fd, buffer, n); });
}

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t buffer_size) {
  static auto real = Real<ssize_t (*)(int, void*, size_t, size_t)>("__read_chk");
  return DoRead(fd, count, [&](size_t n) { return real(fd, buffer, n, buffer_size); });
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return DoRead(
      fd, count, [&](size_t n) { return real(fd, buffer, n, offset); }, kPread);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  static auto real = Real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  return DoRead(
      fd, count, [&](size_t n) { return real(fd, buffer, n, offset); }, kPread);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  const Rule* rule = Next(kWrite);
  if (rule != nullptr && rule->action == kFail) return Failed(rule->err);
  if (rule != nullptr && rule->action == kShort && count > static_cast<size_t>(rule->amount)) {
    count = static_cast<size_t>(rule->amount);
  }
  if (rule != nullptr && rule->action == kSignal) (void)syscall(SYS_kill, syscall(SYS_getpid), rule->amount);
  ssize_t written = real(fd, buffer, count);
  int saved = errno;
  if (written > 0) {
    Log("write %d %zd %s\n", fd, written, static_cast<const char*>(buffer)[written - 1] == '\n' ? "lf" : "cut");
  }
  errno = saved;
  return written;
}

ssize_t getdents64(int fd, void* buffer, size_t count) {
  static auto real = Real<ssize_t (*)(int, void*, size_t)>("getdents64");
  const Rule* rule = Next(kGetdents);
  if (rule != nullptr && rule->action == kFail) return Failed(rule->err);
  // The smallest buffer that always holds one entry of the longest name.
  constexpr size_t kOneEntry = 280;
  if (rule != nullptr && rule->action == kShort && count > kOneEntry) count = kOneEntry;
  return real(fd, buffer, count);
}

int stat(const char* path, struct stat* info) {
  static auto real = Real<int (*)(const char*, struct stat*)>("stat");
  return DoStat(kStat, path, [&] { return real(path, info); });
}

int stat64(const char* path, struct stat64* info) {
  static auto real = Real<int (*)(const char*, struct stat64*)>("stat64");
  return DoStat(kStat, path, [&] { return real(path, info); });
}

int lstat(const char* path, struct stat* info) {
  static auto real = Real<int (*)(const char*, struct stat*)>("lstat");
  return DoStat(kLstat, path, [&] { return real(path, info); });
}

int lstat64(const char* path, struct stat64* info) {
  static auto real = Real<int (*)(const char*, struct stat64*)>("lstat64");
  return DoStat(kLstat, path, [&] { return real(path, info); });
}

int fstatat(int dirfd, const char* path, struct stat* info, int flags) {
  static auto real = Real<int (*)(int, const char*, struct stat*, int)>("fstatat");
  return DoStat((flags & AT_SYMLINK_NOFOLLOW) != 0 ? kLstat : kStat, path,
                [&] { return real(dirfd, path, info, flags); });
}

int fstatat64(int dirfd, const char* path, struct stat64* info, int flags) {
  static auto real = Real<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
  return DoStat((flags & AT_SYMLINK_NOFOLLOW) != 0 ? kLstat : kStat, path,
                [&] { return real(dirfd, path, info, flags); });
}

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* info) {
  static auto real = Real<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
  return DoStat((flags & AT_SYMLINK_NOFOLLOW) != 0 ? kLstat : kStat, path,
                [&] { return real(dirfd, path, flags, mask, info); });
}

// Before glibc 2.33 the stat family went through these.
int __xstat(int version, const char* path, struct stat* info) {
  static auto real = Real<int (*)(int, const char*, struct stat*)>("__xstat");
  return DoStat(kStat, path, [&] { return real(version, path, info); });
}

int __lxstat(int version, const char* path, struct stat* info) {
  static auto real = Real<int (*)(int, const char*, struct stat*)>("__lxstat");
  return DoStat(kLstat, path, [&] { return real(version, path, info); });
}

int __fxstat(int version, int fd, struct stat* info) {
  static auto real = Real<int (*)(int, int, struct stat*)>("__fxstat");
  return DoFstat([&] { return real(version, fd, info); });
}

int fstat(int fd, struct stat* info) {
  static auto real = Real<int (*)(int, struct stat*)>("fstat");
  return DoFstat([&] { return real(fd, info); });
}

int fstat64(int fd, struct stat64* info) {
  static auto real = Real<int (*)(int, struct stat64*)>("fstat64");
  return DoFstat([&] { return real(fd, info); });
}

int close(int fd) {
  static auto real = Real<int (*)(int)>("close");
  const Rule* rule = Next(kClose);
  int result = real(fd);
  int err = result == 0 ? 0 : errno;
  Log("close %d %s\n", fd, err == 0 ? "ok" : err == EBADF ? "EBADF" : "failed");
  if (result == 0) Forget(fd);
  // The descriptor is gone; report the fault all the same, as Linux does.
  if (rule != nullptr && rule->action == kFail && result == 0) return Failed(rule->err);
  if (result != 0) errno = err;
  return result;
}

}  // extern "C"
