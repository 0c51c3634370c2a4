/*
 * Queues units of bytes in memory as batches of whole units and moves the oldest batches to a file
 * in the spill folder when memory runs past a bound. Bytes are appended to the last string of
 * memory_, the open batch; EndUnit then either moves unit_start_ past them or seals the batch and
 * opens the next. Opening one may spill all the sealed batches, so the file holds the earliest
 * units and memory_ the later ones. A Cursor relies on that order: it reads the file first, then
 * memory.
 */
#include "search/keep/spill_queue.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

#include "common/failure_text.h"
#include "common/sys.h"

namespace msgfind {

std::string SpillQueue::TemporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

// The methods here use memory_.back() unchecked, so memory_ starts with one empty batch.
SpillQueue::SpillQueue(size_t memory_bound, std::string spill_dir, size_t batch_size)
    : memory_bound_(memory_bound),
      batch_size_(std::max<size_t>(batch_size, 1)),
      // Units well under a batch end it without moving it.
      reserve_(batch_size_ + batch_size_ / 2),
      spill_dir_(std::move(spill_dir)),
      memory_(1) {}

SpillQueue::~SpillQueue() {
  if (spill_fd_ >= 0) (void)sys::Close(spill_fd_);
}

// Sealed batches count by their size, the open one by its capacity.
size_t SpillQueue::memory_bytes() const { return sealed_bytes_ + memory_.back().capacity(); }

std::optional<std::string> SpillQueue::MakeRoom(size_t most) {
  return WithMemory([&] { memory_.back().reserve(memory_.back().size() + most); });
}

std::optional<std::string> SpillQueue::EndUnit() {
  std::string& batch = memory_.back();
  const size_t unit = batch.size() - unit_start_;
  if (unit > batch_size_ && unit_start_ > 0) {
    // A unit longer than a batch is a batch of its own: the whole units
    // before it are copied out (at most a batch), the unit itself stays.
    std::string before;
    // With batches of 100 bytes, 60 bytes of whole units and then a unit of 150 give a batch of 60
    // and one of 150.
    if (auto failure = WithMemory([&] { before.assign(memory_.back(), 0, unit_start_); })) return failure;
    if (auto failure = WithMemory([&] { memory_.insert(memory_.end() - 1, std::string()); })) return failure;
    // The insert may have moved the strings, so `batch` is not used from here on.
    memory_[memory_.size() - 2] = std::move(before);
    sealed_bytes_ += memory_[memory_.size() - 2].size();
    memory_.back().erase(0, unit_start_);
    return StartBatch();
  }
  if (batch.size() >= batch_size_) return StartBatch();
  unit_start_ = batch.size();
  return ReserveLastBatch();
}

std::optional<std::string> SpillQueue::StartBatch() {
  if (auto failure = WithMemory([this] { memory_.emplace_back(); })) return failure;
  sealed_bytes_ += memory_[memory_.size() - 2].size();
  unit_start_ = 0;
  return ReserveLastBatch();
}

std::optional<std::string> SpillQueue::ReserveLastBatch() {
  const size_t open = memory_.back().capacity();
  if (open >= reserve_) return std::nullopt;
  // A spill that fails is not a failure of the queue: the batches stay in memory, past the bound.
  if (sealed_bytes_ + reserve_ > memory_bound_) (void)SpillSealed();
  return WithMemory([this] { memory_.back().reserve(reserve_); });
}

bool SpillQueue::SpillSealed() {
  const size_t sealed = memory_.size() - 1;
  if (sealed == 0 || spill_failure_) return false;
  if (spill_fd_ < 0) {
    const sys::Opened file = sys::OpenUnlinked(spill_dir_);
    if (file.fd < 0) {
      spill_failure_ = FailureText("open", spill_dir_, file.err);
      return false;
    }
    spill_fd_ = file.fd;
  }
  try {
    // Room for the sizes is taken before any write, so that recording a batch already written
    // cannot throw.
    spilled_sizes_.reserve(spilled_sizes_.size() + sealed);
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t written = 0;
  for (; written < sealed; ++written) {
    if (int err = sys::WriteAll(spill_fd_, memory_[written])) {
      // The spill file ends in a part of this batch, which is never read
      // back; the batches from this one on stay in memory.
      spill_failure_ = FailureText("write", spill_dir_, err);
      break;
    }
    spilled_sizes_.push_back(memory_[written].size());
    sealed_bytes_ -= memory_[written].size();
  }
  memory_.erase(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(written));
  return written > 0;
}

void SpillQueue::Cursor::TakeMemory() {
  const std::vector<size_t>& sizes = queue_.spilled_sizes_;
  // One buffer, as large as the largest spilled batch, serves all the reads.
  if (!buffer_ && !sizes.empty()) buffer_.reset(new char[*std::max_element(sizes.begin(), sizes.end())]);
}

KeptBatch SpillQueue::Cursor::Next() {
  const SpillQueue& queue = queue_;
  const size_t spilled = queue.spilled_sizes_.size();
  if (next_ < spilled) {
    TakeMemory();
    const size_t size = queue.spilled_sizes_[next_++];
    const sys::ReadResult read = sys::ReadFullAt(queue.spill_fd_, buffer_.get(), size, at_);
    if (read.err != 0) return {{}, FailureText("read", queue.spill_dir_, read.err)};
    if (read.count < size) return {{}, FailureText("read", queue.spill_dir_, EIO)};  // the file lost bytes
    at_ += static_cast<off_t>(size);
    // The view is into buffer_, so the next spilled batch read overwrites it.
    return {std::string_view(buffer_.get(), size), std::nullopt};
  }
  const size_t in_memory = next_++ - spilled;
  if (in_memory + 1 < queue.memory_.size()) return {queue.memory_[in_memory], std::nullopt};
  // The batch being filled, up to its last whole unit.
  if (in_memory + 1 == queue.memory_.size() && queue.unit_start_ > 0) {
    return {std::string_view(queue.memory_.back()).substr(0, queue.unit_start_), std::nullopt};
  }
  return {};
}

}  // namespace msgfind
