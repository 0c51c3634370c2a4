/*
 * Uses the byte count from sys::WriteAll to tell whether a failed write stopped inside a row.
 */
#include "search/write/standard_error.h"

#include <unistd.h>

#include "common/sys.h"

namespace msgfind {

void StandardErrorRows::Write(std::string_view whole_rows) {
  if (lost_ || whole_rows.empty()) return;
  size_t written = 0;
  if (sys::WriteAll(STDERR_FILENO, whole_rows, written) == 0) return;
  lost_ = true;
  // If "ab\ncd\n" stops after 4 bytes, the last one out is 'c', so a line feed follows.
  if (written > 0 && whole_rows[written - 1] != '\n') (void)sys::WriteAll(STDERR_FILENO, "\n");
}

}  // namespace msgfind
