// The steps of process (process.h) that wire reading to keeping, apart
// from it for the tests that run them alone. Only process.cpp and the tests
// include this: it is where the stages meet.
#pragma once

#include <optional>
#include <string>

#include "search/export/export_file.h"
#include "search/keep/kept_matches.h"
#include "search/kernels/kernels.h"
#include "search/search_outcome.h"

namespace msgfind {

// Reads the export at `inFile` into `file` and keeps its records whose
// first field is `wanted` in `messages`; returns the failure of either,
// reading's first. Closes the file unless its records are kept by place.
std::optional<std::string> ReadAndKeep(const std::string& inFile, ExportFile& file, const Kernel& kernel,
                                       const std::string& wanted, KeptMatches& messages);

// Pulls the rows of `messages` a batch at a time and writes each out
// (write/export_rows.h). A failure of the rows is `caller`'s abort; one of
// the result file is the abort of AppendRows, called from `caller`.
SearchOutcome AppendRows(KeptMatches& messages, const Frame& caller);

}  // namespace msgfind
