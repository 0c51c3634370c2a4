// The result file named by -o: a header line appended at the start of every
// run, then the rows of each export once it has been searched. The file is
// only ever appended to, opened and closed once per write phase, and created
// with permission 0600 (less the umask) when it is missing.
#pragma once

#include <string>
#include <vector>

#include "common/endings.h"
#include "search/kept_matches.h"

namespace msgfind {

inline constexpr std::string_view kResultHeader = "UID, Author, Date, Content, Attachments, Found in\n";

// Appends the header line to CsvOutput. Aborts when the file cannot be
// opened, written or closed.
void AppendHeader(const Frame& caller);

// Appends each result line of one export and a line feed to CsvOutput,
// also when there is none. Aborts when the file cannot be opened, written
// or closed, and when kept lines cannot be read back.
void AppendRows(const KeptMatches& messages, const Frame& caller);

}  // namespace msgfind
