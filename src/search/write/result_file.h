// The result file named by -o: a header line appended at the start of every
// run, then the rows of each export once it has been searched
// (export_rows.h). The file is only ever appended to, and created
// with permission 0600 (less the umask) when it is missing. Every write to
// it holds whole lines.
//
// Each append is one critical section among msgfind runs, under an
// advisory lock of the file taken for that append alone (flock: a lock of
// the open file description, which each run opens by the path for itself),
// on a regular file and on a pipe, a FIFO or a socket alike, so runs
// appending at once, or writing one pipe (-o /dev/stdout), never put their
// rows inside each other's.
//
// On a regular file the critical section holds the check of the file's
// last byte, so that every append, a header or a batch of rows, starts on a
// line of its own after a run killed inside a row; the write; and, when
// the write fails after part of it went in (a full disk, a file-size
// limit), the cut back to where it began, so the file ends at a line's end
// and runs appending at once never see, or take back, each other's
// half-written lines. Every signal that can be held is held meanwhile, so
// none ends the run inside a line. Without lock support on the file system
// the append goes on unlocked. A line feed cannot close a quoted field
// that a killed run left open: a CSV reader then takes what follows for
// part of that field, and the file no longer parses where it should.
//
// A block device is refused before it is opened for writing: Linux ignores
// O_APPEND there, so every write would go over the device's start.
//
// A result file that is not a regular file (a pipe, a FIFO, a terminal) is
// written non-blocking through its own open file description: signals are
// held while bytes go in, but while msgfind waits for the reader every
// signal acts except a stop (Ctrl-Z), which waits until the batch is in and
// the lock released, so a stalled reader never holds off a signal that
// ends the run, and a stopped run holds no lock. What the reader got may
// then end inside a line. A character device (a terminal, /dev/null) is
// written without the lock.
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
  // takes them whole, and takes back what went in when it fails. On a
  // regular file a line feed comes first when it ends inside a line, and,
  // for a `header`, also when it is not empty and its last byte cannot be
  // read. Returns 0 or the error number of the failed write.
  int AppendWhole(std::string_view whole_lines, bool header = false);

  // Closes the file. Returns 0 or the error number.
  int Close();

 private:
  int AppendToRegularFile(std::string_view whole_lines, bool header);
  // Sets how the open file is written from its examination `info`.
  void TakeKind(bool examined, const struct stat& info);

  int fd_ = -1;               // the file, while open
  bool readable_ = false;     // opened read-write: its last byte can be read
  bool regular_ = true;       // a regular file (or one that cannot be examined), not a pipe or a terminal
  bool locked_ = true;        // locked for each append: not a character device
  bool nonblocking_ = false;  // not regular, and made non-blocking: waits for its reader let signals act
};

// Appends the header line to CsvOutput, after a line feed when the file
// ends in a line that has none, or its last byte cannot be read. Returns the abort when the file cannot be
// opened, written or closed.
std::optional<Ending> AppendHeader(const Frame& caller);

}  // namespace msgfind
