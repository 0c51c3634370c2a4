// The result file named by -o: a header line appended at the start of every
// run, then the rows of each export once it has been searched (row_output.h).
// The file is only ever appended to, and created with permission 0600 (less
// the umask) when it is missing. Every write to it holds whole lines.
//
// While rows go into a regular file every signal that can be held is held,
// so none ends the run inside a line, and runs appending at once never
// interleave inside one.
//
// A result file that is not a regular file (a pipe, a FIFO, a terminal) is
// written non-blocking through its own open file description: signals are
// held while bytes go in, but not while msgfind waits for the reader, so a
// stalled reader never holds off a signal that ends the run. What the reader
// got may then end inside a line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/endings.h"
#include "common/sys.h"

namespace msgfind {

inline constexpr std::string_view kResultHeader = "UID, Author, Date, Content, Attachments, Found in\n";

class ResultFile {
 public:
  ResultFile() = default;
  ~ResultFile();  // closes a file still open, without a report: only an abort leaves one
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  // Opens CsvOutput for appending, creating it when missing; a FIFO waits
  // for its reader here. Returns 0 or the error number.
  int Open();
  bool is_open() const { return fd_ >= 0; }

  // Appends `whole_lines` in one write, as far as the system takes it
  // whole. Returns 0 or the error number.
  int AppendWhole(std::string_view whole_lines);

  // Closes the file. Returns 0 or the error number.
  int Close();

 private:
  int AppendToRegularFile(std::string_view whole_lines);
  int AppendToStream(std::string_view whole_lines);

  int fd_ = -1;               // the file, while open
  bool regular_ = true;       // a regular file (or one that cannot be examined), not a pipe or a terminal
  bool nonblocking_ = false;  // not regular, and made non-blocking: waits for its reader let signals act
};

// Appends the header line to CsvOutput, after a line feed when the file
// ends in a line that has none. Returns the abort when the file cannot be
// opened, written or closed.
std::optional<Ending> AppendHeader(const Frame& caller);

}  // namespace msgfind
