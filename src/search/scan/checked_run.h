// A run of records the fast scanner checked, as it is handed on: to be
// kept, and taken apart or made into rows a run at a time (take_apart.h).
#pragma once

#include <cstdint>
#include <span>

#include "search/scan/record_span.h"

namespace msgfind {

// Checked records in order, lying in `base` as they lie in the export, the
// bytes between them too, and readable kReadPast bytes past the last one's
// end (block_masks.h).
struct CheckedRun {
  const char* base;
  uint64_t offset;  // where base[0] lies in the export
  std::span<const RecordSpan> records;
  // The scan that checked them found matches as often as not (MixedShare),
  // as it will again where they are read again.
  bool mixed_share = false;
};

}  // namespace msgfind
