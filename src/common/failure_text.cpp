#include "common/failure_text.h"

#include <array>

namespace msgfind {
namespace {

// glibc's descriptions, first letter lower-cased. 41 and 58 are aliases with
// no description of their own; numbers from 133 up are left out on purpose.
constexpr std::array<const char*, 133> kReasons = {
    /*   0 */ "success",
    /*   1 */ "operation not permitted",
    /*   2 */ "no such file or directory",
    /*   3 */ "no such process",
    /*   4 */ "interrupted system call",
    /*   5 */ "input/output error",
    /*   6 */ "no such device or address",
    /*   7 */ "argument list too long",
    /*   8 */ "exec format error",
    /*   9 */ "bad file descriptor",
    /*  10 */ "no child processes",
    /*  11 */ "resource temporarily unavailable",
    /*  12 */ "cannot allocate memory",
    /*  13 */ "permission denied",
    /*  14 */ "bad address",
    /*  15 */ "block device required",
    /*  16 */ "device or resource busy",
    /*  17 */ "file exists",
    /*  18 */ "invalid cross-device link",
    /*  19 */ "no such device",
    /*  20 */ "not a directory",
    /*  21 */ "is a directory",
    /*  22 */ "invalid argument",
    /*  23 */ "too many open files in system",
    /*  24 */ "too many open files",
    /*  25 */ "inappropriate ioctl for device",
    /*  26 */ "text file busy",
    /*  27 */ "file too large",
    /*  28 */ "no space left on device",
    /*  29 */ "illegal seek",
    /*  30 */ "read-only file system",
    /*  31 */ "too many links",
    /*  32 */ "broken pipe",
    /*  33 */ "numerical argument out of domain",
    /*  34 */ "numerical result out of range",
    /*  35 */ "resource deadlock avoided",
    /*  36 */ "file name too long",
    /*  37 */ "no locks available",
    /*  38 */ "function not implemented",
    /*  39 */ "directory not empty",
    /*  40 */ "too many levels of symbolic links",
    /*  41 */ nullptr,
    /*  42 */ "no message of desired type",
    /*  43 */ "identifier removed",
    /*  44 */ "channel number out of range",
    /*  45 */ "level 2 not synchronized",
    /*  46 */ "level 3 halted",
    /*  47 */ "level 3 reset",
    /*  48 */ "link number out of range",
    /*  49 */ "protocol driver not attached",
    /*  50 */ "no CSI structure available",
    /*  51 */ "level 2 halted",
    /*  52 */ "invalid exchange",
    /*  53 */ "invalid request descriptor",
    /*  54 */ "exchange full",
    /*  55 */ "no anode",
    /*  56 */ "invalid request code",
    /*  57 */ "invalid slot",
    /*  58 */ nullptr,
    /*  59 */ "bad font file format",
    /*  60 */ "device not a stream",
    /*  61 */ "no data available",
    /*  62 */ "timer expired",
    /*  63 */ "out of streams resources",
    /*  64 */ "machine is not on the network",
    /*  65 */ "package not installed",
    /*  66 */ "object is remote",
    /*  67 */ "link has been severed",
    /*  68 */ "advertise error",
    /*  69 */ "srmount error",
    /*  70 */ "communication error on send",
    /*  71 */ "protocol error",
    /*  72 */ "multihop attempted",
    /*  73 */ "rFS specific error",
    /*  74 */ "bad message",
    /*  75 */ "value too large for defined data type",
    /*  76 */ "name not unique on network",
    /*  77 */ "file descriptor in bad state",
    /*  78 */ "remote address changed",
    /*  79 */ "can not access a needed shared library",
    /*  80 */ "accessing a corrupted shared library",
    /*  81 */ ".lib section in a.out corrupted",
    /*  82 */ "attempting to link in too many shared libraries",
    /*  83 */ "cannot exec a shared library directly",
    /*  84 */ "invalid or incomplete multibyte or wide character",
    /*  85 */ "interrupted system call should be restarted",
    /*  86 */ "streams pipe error",
    /*  87 */ "too many users",
    /*  88 */ "socket operation on non-socket",
    /*  89 */ "destination address required",
    /*  90 */ "message too long",
    /*  91 */ "protocol wrong type for socket",
    /*  92 */ "protocol not available",
    /*  93 */ "protocol not supported",
    /*  94 */ "socket type not supported",
    /*  95 */ "operation not supported",
    /*  96 */ "protocol family not supported",
    /*  97 */ "address family not supported by protocol",
    /*  98 */ "address already in use",
    /*  99 */ "cannot assign requested address",
    /* 100 */ "network is down",
    /* 101 */ "network is unreachable",
    /* 102 */ "network dropped connection on reset",
    /* 103 */ "software caused connection abort",
    /* 104 */ "connection reset by peer",
    /* 105 */ "no buffer space available",
    /* 106 */ "transport endpoint is already connected",
    /* 107 */ "transport endpoint is not connected",
    /* 108 */ "cannot send after transport endpoint shutdown",
    /* 109 */ "too many references: cannot splice",
    /* 110 */ "connection timed out",
    /* 111 */ "connection refused",
    /* 112 */ "host is down",
    /* 113 */ "no route to host",
    /* 114 */ "operation already in progress",
    /* 115 */ "operation now in progress",
    /* 116 */ "stale file handle",
    /* 117 */ "structure needs cleaning",
    /* 118 */ "not a XENIX named type file",
    /* 119 */ "no XENIX semaphores available",
    /* 120 */ "is a named type file",
    /* 121 */ "remote I/O error",
    /* 122 */ "disk quota exceeded",
    /* 123 */ "no medium found",
    /* 124 */ "wrong medium type",
    /* 125 */ "operation canceled",
    /* 126 */ "required key not available",
    /* 127 */ "key has expired",
    /* 128 */ "key has been revoked",
    /* 129 */ "key was rejected by service",
    /* 130 */ "owner died",
    /* 131 */ "state not recoverable",
    /* 132 */ "operation not possible due to RF-kill",
};

// Room for the text's separators and its reason: all but the longest few
// of kReasons fit.
constexpr size_t kSeparatorsAndReason = 40;

}  // namespace

// The number is the table's index, so an entry's position matters and its numbered comment has no
// effect: removing one would shift every later reason. Zero is a valid index and gives "success",
// so callers pass the number of a call that really failed.
std::string ErrnoReason(int err) {
  // The tests run left to right and stop at the first false one, so the table is read only with a
  // valid index. -1 fails the first test, 133 the second, and 41 the third, where the entry is
  // null and could not be made into a string.
  if (err >= 0 && static_cast<size_t>(err) < kReasons.size() && kReasons[static_cast<size_t>(err)] != nullptr) {
    return kReasons[static_cast<size_t>(err)];
  }
  // Numbers without a description stay identifiable: 41 gives "errno 41" and 133 gives "errno
  // 133".
  return "errno " + std::to_string(err);
}

std::string FailureText(std::string_view operation, std::string_view path, int err) {
  std::string text;
  text.reserve(operation.size() + path.size() + kSeparatorsAndReason);
  text.append(operation).append(" ").append(path).append(": ").append(ErrnoReason(err));
  return text;
}

// Keeps the shape of FailureText with "read" as the operation, but the reason is fixed: a changed
// export is found without a failed call, so there is no number to look up.
std::string ExportChangedText(std::string_view path) {
  return "read " + std::string(path) + ": the export changed while it was searched";
}

// Both paths appear as given, since one file can be reached by two spellings, such as out.csv and
// ./out.csv. The parameters have the same type, so swapped arguments would compile and name the
// wrong file as the result.
std::string ResultFileIsExportText(std::string_view result_file, std::string_view export_path) {
  std::string text = "result file ";
  text.append(result_file).append(" is the export being searched: ").append(export_path);
  return text;
}

// Takes just the export's path, because standard error is a descriptor and comes with no path of
// its own to show.
std::string StandardErrorIsExportText(std::string_view export_path) {
  return "standard error is the export being searched: " + std::string(export_path);
}

// An empty argument, the default, means that no spill failed. The argument is a finished text,
// usually in the form FailureText gives, and not an error number.
std::string OutOfMemoryText(std::string_view spill_failure) {
  std::string text = "out of memory";
  // With "open /tmp: permission denied" the result is "out of memory, and the temporary folder
  // cannot take the spill: open /tmp: permission denied".
  if (!spill_failure.empty()) text.append(", and the temporary folder cannot take the spill: ").append(spill_failure);
  return text;
}

}  // namespace msgfind
