// The rows of records read again, gathered into batches of whole rows for
// the writer: one write for many rows, however few each stretch gives.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>

#include "search/keep/spill_queue.h"

namespace msgfind {

// Rows gathered into batches of whole rows, each with its line feed: a
// batch is sealed before a row that might not fit, so a long row goes
// alone. The sealed batches wait, in order, until they are taken.
class RowBatches {
 public:
  RowBatches() : room_(SpillQueue::kBatchSize), batch_(new char[room_]) {}
  // Where to write a row of at most `most` bytes, its line feed included.
  char* Reserve(size_t most) {
    if (size_ + most > room_) Seal();
    if (most > room_) {
      room_ = most;
      batch_.reset(new char[room_]);
    }
    return batch_.get() + size_;
  }
  // Ends the rows written from Reserve up to `end`, each with its line feed.
  void Commit(const char* end) { size_ = static_cast<size_t>(end - batch_.get()); }
  // Seals the batch being filled, if it holds rows. The next is filled in
  // the batch taken last when it has the room: it is done with once the
  // rows are asked for again.
  void Seal() {
    if (size_ == 0) return;
    sealed_.push_back({std::move(batch_), size_, room_});
    if (taken_.bytes && taken_.room == room_) {
      batch_ = std::move(taken_.bytes);
    } else {
      batch_.reset(new char[room_]);
    }
    size_ = 0;
  }
  bool sealed() const { return !sealed_.empty(); }
  // The first sealed batch, valid until the next is taken.
  std::string_view Take() {
    taken_ = std::move(sealed_.front());
    sealed_.pop_front();
    return {taken_.bytes.get(), taken_.size};
  }

 private:
  struct Batch {
    std::unique_ptr<char[]> bytes;
    size_t size;
    size_t room;
  };

  size_t room_;
  std::unique_ptr<char[]> batch_;  // the batch being filled, of room_ bytes
  size_t size_ = 0;
  std::deque<Batch> sealed_;  // the batches sealed and not yet taken, in order
  Batch taken_{};             // the batch taken last
};

}  // namespace msgfind
