/*
 * Stats both output targets on each call and compares them with the candidate file.
 */
#include "run/own_output.h"

#include <unistd.h>

#include "common/option_values.h"
#include "common/sys.h"

namespace msgfind {

OwnOutput OwnOutputOf(const struct stat& file) {
  OwnOutput own;
  struct stat output {};
  // A result file not yet created fails the stat, which leaves this false.
  own.result_file = !CsvOutput.empty() && sys::Stat(CsvOutput, output) == 0 && sys::SameFile(output, file);
  own.standard_error = sys::Fstat(STDERR_FILENO, output) == 0 && sys::SameFile(output, file);
  return own;
}

}  // namespace msgfind
