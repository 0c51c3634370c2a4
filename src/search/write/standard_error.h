// The rows of one export on standard error, where they go out first: the
// results themselves when there is no result file, their echo when there
// is one.
#pragma once

#include <string_view>

namespace msgfind {

class StandardErrorRows {
 public:
  // Writes `whole_rows` whole, unless standard error failed before, in one
  // go among the runs that share standard error (standard_error_write.h). A
  // failure is the loss of standard error for the rest of the export:
  // nothing more goes there, and a report that may follow starts on a line
  // of its own if standard error still takes anything.
  void Write(std::string_view whole_rows);

  // A write failed: some rows missed standard error.
  bool lost() const { return lost_; }

 private:
  bool lost_ = false;
};

}  // namespace msgfind
