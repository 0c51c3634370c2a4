// The policy for closed standard descriptors: msgfind puts a file of its
// own on each, and a path that reaches such a file fails as it would with
// the descriptor closed. Built on the system-call seam (sys.h).
#pragma once

#include <sys/stat.h>

namespace msgfind::sys {

// Puts a file of msgfind's own on each of descriptors 0, 1 and 2 that is
// closed, so no file opened later takes its number, and a write to a closed
// standard error fails instead of landing in an export or the result file.
// The file is an empty memory file sealed against every write and growth,
// which no path names but those of the descriptor itself (/dev/stdout,
// /proc/self/fd/1): IsReservedStandardDescriptor tells it, so that such a
// path fails as it would with the descriptor closed. Where the system has
// no sealed memory files, it is /dev/null opened read-only, which cannot
// be told from /dev/null named by the user.
void ReserveStandardDescriptors();

// Whether `info`, the examination of a path or of a descriptor, is that of a
// file ReserveStandardDescriptors put on a standard descriptor.
bool IsReservedStandardDescriptor(const struct stat& info);

// The rule for every path msgfind opens or examines that reaches such a
// file (/dev/stdin, /dev/stdout): it fails as it would have with the
// descriptor closed. ENOENT when `info` is such a file's, else 0.
int ReservedAsMissing(const struct stat& info);

}  // namespace msgfind::sys
