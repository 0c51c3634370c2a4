// The result file named by -o: a header line appended at the start of every
// run, then the rows of each export once it has been searched (row_output.h).
// The file is only ever appended to, and created with permission 0600 (less
// the umask) when it is missing. Every write to it holds whole lines and is
// made with the termination signals held, so an interrupted run leaves no
// part of a line, and runs appending at once never interleave inside one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/endings.h"
#include "common/sys.h"

namespace msgfind {

inline constexpr std::string_view kResultHeader = "UID, Author, Date, Content, Attachments, Found in\n";

// Opens CsvOutput for appending, creating it when missing.
sys::Opened OpenResultFile();

// Appends `whole_lines` in one write, as far as the system takes it whole,
// with the termination signals held. Returns 0 or the error number.
int AppendWhole(int fd, std::string_view whole_lines);

// Appends the header line to CsvOutput, after a line feed when the file
// ends in a line that has none. Returns the abort when the file cannot be
// opened, written or closed.
std::optional<Ending> AppendHeader(const Frame& caller);

}  // namespace msgfind
