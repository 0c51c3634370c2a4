// The files this run writes, which no search may read: the result file and
// the file standard error goes to. Searching one would echo the run's own
// rows back into it, or, for an export named alone, change the export while
// it is read. Both are examined anew at each look, since a row append
// re-creates the result file when it was removed during the run.
#pragma once

#include <sys/stat.h>

namespace msgfind {

struct OwnOutput {
  bool result_file = false;     // the result file CsvOutput names
  bool standard_error = false;  // standard error's file
  bool any() const { return result_file || standard_error; }
};

// Which of them `file`, the examination of a path with links followed, is:
// the same device and inode.
OwnOutput OwnOutputOf(const struct stat& file);

}  // namespace msgfind
