// Where a checked record lies in a run of checked records (checked_run.h).
#pragma once

#include <cstdint>

namespace msgfind {

// A checked record in a run.
struct RecordSpan {
  uint32_t begin;  // from the run's first byte
  uint32_t size;   // line end included
};

}  // namespace msgfind
