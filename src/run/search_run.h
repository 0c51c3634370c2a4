// The search run: examine the input path, then search the one export it
// names or every file of the folder it names.
#pragma once

#include "search/search_outcome.h"

namespace msgfind {

// Runs the search on the option values; returns the ending that stopped it,
// or how the completed run came out.
SearchOutcome SearchRun(const Frame& caller);

// Ends the process as a search run came out: by its ending; or, when it
// completed, with status 2 if rows missed standard error, else 0.
[[noreturn]] void EndRun(const SearchOutcome& outcome);

// The last component of a path: "exports/a.csv" gives "a.csv".
std::string_view FinalComponent(std::string_view path);

}  // namespace msgfind
