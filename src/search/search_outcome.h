// What the search of one export, or of a run's exports, came to: the one
// channel by which every failure of a search goes back up to the run.
#pragma once

#include <new>
#include <optional>
#include <string>

#include "common/endings.h"

namespace msgfind {

// What a search came to: an ending that stops the run at once, or rows that
// missed standard error (they are all in the result file), after which the
// run goes on and ends with status 2.
struct SearchOutcome {
  std::optional<Ending> ending;
  bool stderr_lost = false;

  void Add(const SearchOutcome& later) {
    if (!ending) ending = later.ending;
    stderr_lost = stderr_lost || later.stderr_lost;
  }
};

// Runs `search`, which returns its outcome. An allocation that fails
// anywhere in it is the abort of `frame` instead, with the text
// `out_of_memory()` gives. The one place where a failed allocation is
// caught and turned into an ending: the run's, and each export's, whose
// text also tells why the spill folder could not take its rows.
template <class Search, class OutOfMemory>
SearchOutcome AbortOnOutOfMemory(const Frame& frame, Search&& search, OutOfMemory&& out_of_memory) {
  try {
    return search();
  } catch (const std::bad_alloc&) {
    return {AbortEnding(out_of_memory(), frame)};
  }
}

}  // namespace msgfind
