// Units kept in order until they are handed out again, in batches of about
// 1 MiB that each hold whole units. A unit is whatever the caller appends
// between two ends of a unit: a result row with its line feed, or a record
// of a fixed size. A unit longer than a batch is a batch of its own.
//
// Memory is taken one batch at a time. Past the memory bound, the sealed
// batches go to an unlinked file in the temporary folder, their sizes kept
// so they come back as whole units; a failed allocation spills them earlier.
// When the spill file cannot be made or written, the batches stay in memory
// and the keeping goes on; it fails only when memory runs out too.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure_text.h"

namespace msgfind {

// A batch handed out again: whole units, valid until the next is asked
// for; or, empty, the end, or the failure text that stopped the batches.
struct KeptBatch {
  std::string_view bytes;
  std::optional<std::string> failure;

  bool end() const { return bytes.empty() && !failure; }
};

class SpillQueue {
 public:
  static constexpr size_t kBatchSize = 1 << 20;
  static constexpr size_t kMemoryBound = 120 << 20;

  // The folder of the spill file: TMPDIR when set and not empty, else /tmp.
  static std::string TemporaryFolder();

  // Keeps about `memory_bound` bytes in memory and spills to a file made in
  // `spill_dir`; batches of `batch_size` bytes.
  explicit SpillQueue(size_t memory_bound = kMemoryBound, std::string spill_dir = TemporaryFolder(),
                      size_t batch_size = kBatchSize);
  ~SpillQueue();
  SpillQueue(const SpillQueue&) = delete;
  SpillQueue& operator=(const SpillQueue&) = delete;

  // Keeps one unit of at most `most` bytes: `append` appends them to the
  // batch it is given, which has that room, so it allocates nothing. The
  // room is taken with the batches' fallback: when memory cannot be had,
  // the sealed batches spill and it is asked for once more. Returns a
  // failure text only when neither memory nor the spill folder can take
  // the unit.
  template <class Append>
  std::optional<std::string> Keep(size_t most, Append&& append) {
    if (memory_.back().capacity() - memory_.back().size() < most) {
      if (std::optional<std::string> failure = MakeRoom(most)) return failure;
    }
    append(memory_.back());
    return EndUnit();
  }

  // Why the spill file could not be made or written, once it could not.
  const std::optional<std::string>& spill_failure() const { return spill_failure_; }

  // Runs `take`, which allocates; after a failed allocation spills the
  // sealed batches, making room in memory, and runs it once more. Returns
  // the failure text when memory cannot be had.
  template <class Take>
  std::optional<std::string> WithMemory(Take&& take) {
    try {
      take();
      return std::nullopt;
    } catch (const std::bad_alloc&) {
    }
    if (SpillSealed()) {
      try {
        take();
        return std::nullopt;
      } catch (const std::bad_alloc&) {
      }
    }
    return OutOfMemoryText(spill_failure_.value_or(""));
  }

  // Bytes held in memory: the sealed batches' bytes and the space of the
  // batch being filled.
  size_t memory_bytes() const;
  bool empty() const { return spilled_sizes_.empty() && memory_.size() == 1 && memory_.back().empty(); }

  // The batches handed out again one at a time, in order, from the spill
  // file, then from memory; every batch holds whole units. A queue may be
  // handed out by several cursors, one after another.
  class Cursor {
   public:
    explicit Cursor(const SpillQueue& queue) : queue_(queue) {}
    // The next batch; the end once all are handed; the failure "read DIR:
    // reason" when the spill file cannot be read back.
    KeptBatch Next();
    // Takes the memory the batches read back need, if any were spilled, so
    // that handing them out takes none.
    void TakeMemory();

   private:
    const SpillQueue& queue_;
    size_t next_ = 0;                 // the batch handed next: the spilled ones, then those in memory
    off_t at_ = 0;                    // where the next spilled batch lies in the spill file
    std::unique_ptr<char[]> buffer_;  // a spilled batch read back, room for the biggest
  };

 private:
  // Room for `most` more bytes in the batch being filled.
  std::optional<std::string> MakeRoom(size_t most);
  // Ends the unit appended since the last one.
  std::optional<std::string> EndUnit();
  // Seals the last batch and starts an empty one after it.
  std::optional<std::string> StartBatch();
  // Gives the batch being filled its full space, spilling first when memory
  // would pass the bound.
  std::optional<std::string> ReserveLastBatch();
  // Writes every sealed batch in memory to the spill file and drops it from
  // memory. False when nothing was spilled.
  bool SpillSealed();

  size_t memory_bound_;
  size_t batch_size_;
  size_t reserve_;  // the space given to a batch: its size and room for the unit that ends it
  std::string spill_dir_;
  std::vector<std::string> memory_;           // the batches in memory, in order; the last is being filled
  size_t sealed_bytes_ = 0;                   // the bytes of the batches in memory but the last
  size_t unit_start_ = 0;                     // where the unit being appended starts in the last batch
  int spill_fd_ = -1;                         // the spill file, once there is one
  std::vector<size_t> spilled_sizes_;         // the size of each batch in the spill file, in order
  std::optional<std::string> spill_failure_;  // why the spill file could not be made or written
};

}  // namespace msgfind
