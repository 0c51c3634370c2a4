// The search run: examine the input path, then search the one export it
// names or every file of the folder it names.
#pragma once

#include "common/endings.h"

namespace msgfind {

// Runs the search on the option values; returns the ending that stopped it,
// or how the completed run came out.
SearchOutcome SearchRun(const Frame& caller);

// The last component of a path: "exports/a.csv" gives "a.csv".
std::string_view FinalComponent(std::string_view path);

}  // namespace msgfind
