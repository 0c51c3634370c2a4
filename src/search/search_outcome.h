// What the search of one export, or of a run's exports, came to: the one
// channel by which every failure of a search goes back up to the run.
#pragma once

#include <optional>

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

}  // namespace msgfind
