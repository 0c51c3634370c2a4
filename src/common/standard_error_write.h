// Standard error, which runs may share: one pipe that several runs write
// (xargs -P ... 2>&1 | ...), one file they all append to (2>>log).
#pragma once

#include <string_view>

namespace msgfind {

// Writes `text`, whole lines, to standard error in one go among the runs
// that share it. Where it is a regular file, a pipe, a FIFO or a socket,
// the write holds a lock of the process on it (fcntl: runs that inherited
// one open file description exclude each other too), taken and held as the
// result file's lock is (sys::ExclusiveLock), so a write larger than a
// pipe takes at once never has another run's lines inside it. A stop signal
// is held while the lock is, so a stopped run holds none; any other signal
// acts meanwhile, so Ctrl-C still ends a run whose reader has stalled.
// A character device is written without a lock: a terminal takes each
// write whole by itself, /dev/null keeps nothing, and either is open in
// unrelated programs, any of which may hold a lock on it for reasons of its
// own, for as long as it likes.
// Returns 0 or the error number of the failed write. A write that failed
// inside a line is followed by a line feed where standard error still takes
// one, so whatever comes next starts on a line of its own.
int WriteStandardError(std::string_view text);

}  // namespace msgfind
