// The result file named by -o: a header line appended at the start of every
// run, then the rows of each export once it has been searched
// (export_rows.h). The file is only ever appended to, and created
// with permission 0600 (less the umask) when it is missing. Every write to
// it holds whole lines.
//
// On a regular file each append is one critical section among msgfind runs,
// under an advisory lock taken for that append alone: the check of the
// file's last byte before a header, the write, and, when the write fails
// after part of it went in (a full disk, a file-size limit), the cut back to
// where it began, so the file ends at a line's end and runs appending at
// once never see, or take back, each other's half-written lines. Every
// signal that can be held is held meanwhile, so none ends the run inside a
// line. Without lock support on the file system the append goes on unlocked.
//
// A block device is refused before it is opened for writing: Linux ignores
// O_APPEND there, so every write would go over the device's start.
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

  // Opens CsvOutput for appending, creating it when missing, and for
  // reading too when it is a regular file the user may read; a FIFO waits
  // for its reader here. Returns 0 or the error number: EOPNOTSUPP for a
  // block device, which is never written.
  int Open();
  bool is_open() const { return fd_ >= 0; }

  // Appends `whole_lines` in one critical section, as far as the system
  // takes them whole, and takes back what went in when it fails. With
  // `on_a_new_line`, a line feed comes first when the file ends inside a
  // line, or is not empty and its last byte cannot be read. Returns 0 or
  // the error number of the failed write.
  int AppendWhole(std::string_view whole_lines, bool on_a_new_line = false);

  // Closes the file. Returns 0 or the error number.
  int Close();

 private:
  int AppendToRegularFile(std::string_view whole_lines, bool on_a_new_line);
  int AppendToStream(std::string_view whole_lines);

  int fd_ = -1;               // the file, while open
  bool readable_ = false;     // opened read-write: its last byte can be read
  bool regular_ = true;       // a regular file (or one that cannot be examined), not a pipe or a terminal
  bool nonblocking_ = false;  // not regular, and made non-blocking: waits for its reader let signals act
};

// Appends the header line to CsvOutput, after a line feed when the file
// ends in a line that has none. Returns the abort when the file cannot be
// opened, written or closed.
std::optional<Ending> AppendHeader(const Frame& caller);

}  // namespace msgfind
