// The rows of records read again, gathered into batches of whole rows for
// the writer: one write for many rows, however few each stretch gives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "search/keep/spill_queue.h"

namespace msgfind {

// Rows gathered into batches of whole rows, each with its line feed: a
// batch is sealed before a row that might not fit. The sealed batches
// wait, in order, until they are taken.
//
// The memory is taken at the start, before any row goes out: the batch
// being filled and kSpares more, each of `room` bytes, enough for the
// batches sealed before one is taken (read_again.h) once the one taken
// last is given back.
class RowBatches {
 public:
  static constexpr size_t kSpares = 2;

  explicit RowBatches(size_t room = SpillQueue::kBatchSize)
      : room_(std::max(room, SpillQueue::kBatchSize)), batch_(new char[room_]) {
    for (size_t i = 0; i < kSpares; ++i) spares_.emplace_back(new char[room_]);
  }
  size_t room() const { return room_; }
  // Where to write a row of at most `most` bytes, its line feed included;
  // `most` is at most the room.
  char* Reserve(size_t most) {
    if (size_ + most > room_) Seal();
    return batch_.get() + size_;
  }
  // Ends the rows written from Reserve up to `end`, each with its line feed.
  void Commit(const char* end) { size_ = static_cast<size_t>(end - batch_.get()); }
  // Seals the batch being filled, if it holds rows, and fills a spare next
  // (a new batch only when there is none left).
  void Seal() {
    if (size_ == 0) return;
    sealed_.push_back({std::move(batch_), size_});
    if (spares_.empty()) {
      batch_.reset(new char[room_]);
    } else {
      batch_ = std::move(spares_.back());
      spares_.pop_back();
    }
    size_ = 0;
  }
  bool sealed() const { return !sealed_.empty(); }
  // The first sealed batch, valid until the next is taken or it is given
  // back.
  std::string_view Take() {
    GiveBack();
    taken_ = std::move(sealed_.front());
    sealed_.pop_front();
    return {taken_.bytes.get(), taken_.size};
  }
  // The batch taken last is done with: its memory goes back to the spares.
  void GiveBack() {
    if (taken_.bytes) spares_.push_back(std::move(taken_.bytes));
  }

 private:
  struct Batch {
    std::unique_ptr<char[]> bytes;
    size_t size;
  };

  const size_t room_;
  std::unique_ptr<char[]> batch_;  // the batch being filled, of room_ bytes
  size_t size_ = 0;
  std::vector<std::unique_ptr<char[]>> spares_;
  std::deque<Batch> sealed_;  // the batches sealed and not yet taken, in order
  Batch taken_{};             // the batch taken last
};

}  // namespace msgfind
