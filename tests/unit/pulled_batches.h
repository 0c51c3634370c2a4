// Every batch a pull hands out, in order, for the tests of what is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "search/keep/spill_queue.h"

namespace msgfind {

// Pulls batches from `next` until the end, handing each to `take`; returns
// the failure that stopped them.
template <class Next, class Take>
std::optional<std::string> PullAll(Next&& next, Take&& take) {
  for (KeptBatch batch = next(); !batch.end(); batch = next()) {
    if (batch.failure) return batch.failure;
    take(batch.bytes);
  }
  return std::nullopt;
}

}  // namespace msgfind
