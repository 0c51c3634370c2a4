// The rows of records read again, gathered into batches of whole rows for
// the writer: one write for many rows, however few each stretch gives.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "search/keep/spill_queue.h"

namespace msgfind {

// Takes a batch of whole rows, each with its line feed; false when it wants
// no more.
using RowWriter = std::function<bool(std::string_view whole_rows)>;

// Rows gathered into batches of whole rows for `write`: a batch is handed
// on before a row that might not fit, so a long row goes alone.
class RowBatches {
 public:
  explicit RowBatches(const RowWriter& write) : write_(write), room_(SpillQueue::kBatchSize), batch_(new char[room_]) {}
  // Where to write a row of at most `most` bytes, its line feed included.
  char* Reserve(size_t most) {
    if (size_ + most > room_) Flush();
    if (most > room_) {
      room_ = most;
      batch_.reset(new char[room_]);
    }
    return batch_.get() + size_;
  }
  // Ends the rows written from Reserve up to `end`, each with its line feed.
  void Commit(const char* end) { size_ = static_cast<size_t>(end - batch_.get()); }
  void Flush() {
    if (size_ != 0 && !stopped_) stopped_ = !write_(std::string_view(batch_.get(), size_));
    size_ = 0;
  }
  bool stopped() const { return stopped_; }

 private:
  const RowWriter& write_;
  size_t room_;
  std::unique_ptr<char[]> batch_;
  size_t size_ = 0;
  bool stopped_ = false;  // `write` wants no more
};

}  // namespace msgfind
