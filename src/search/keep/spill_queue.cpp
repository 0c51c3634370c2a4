/*
 * Holds units in a list of batches whose last one is still being filled, and moves the sealed ones
 * to an unlinked file when memory runs short. EndUnit follows each append and decides whether the
 * batch is sealed; making room for the next one may call SpillSealed, which writes the oldest
 * batches first. The file therefore holds earlier units than memory does, and ForEach keeps the
 * order by reading the file before memory.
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

// The list starts with one empty batch and never loses its last, so memory_.back() is valid
// throughout.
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

size_t SpillQueue::memory_bytes() const { return sealed_bytes_ + memory_.back().capacity(); }

std::optional<std::string> SpillQueue::MakeRoom(size_t most) {
  return WithMemory([&] { memory_.back().reserve(memory_.back().size() + most); });
}

std::optional<std::string> SpillQueue::EndUnit() {
  std::string& batch = memory_.back();
  const size_t unit = batch.size() - unit_start_;
  // With 1 MiB batches, a 2 MiB unit that starts at 300 KiB leaves a sealed batch of 300 KiB and
  // then one of 2 MiB. A long unit that starts at 0 is already alone and is sealed below.
  if (unit > batch_size_ && unit_start_ > 0) {
    // A unit longer than a batch is a batch of its own: the whole units
    // before it are copied out (at most a batch), the unit itself stays.
    std::string before;
    if (auto failure = WithMemory([&] { before.assign(memory_.back(), 0, unit_start_); })) return failure;
    // The slot is looked up inside the lambda because a spill before the second try erases batches
    // and moves the last one.
    if (auto failure = WithMemory([&] { memory_.insert(memory_.end() - 1, std::string()); })) return failure;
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
  // By default this spills once the sealed batches pass 118.5 MiB, the 120 MiB bound less 1.5 MiB
  // of reserve. A failed spill is ignored here, so memory may then pass the bound.
  if (sealed_bytes_ + reserve_ > memory_bound_) (void)SpillSealed();
  return WithMemory([this] { memory_.back().reserve(reserve_); });
}

bool SpillQueue::SpillSealed() {
  const size_t sealed = memory_.size() - 1;
  // A recorded failure ends spilling for good, so nothing is appended after a partly written
  // batch.
  if (sealed == 0 || spill_failure_) return false;
  if (spill_fd_ < 0) {
    const sys::Opened file = sys::OpenUnlinked(spill_dir_);
    if (file.fd < 0) {
      spill_failure_ = FailureText("open", spill_dir_, file.err);
      return false;
    }
    spill_fd_ = file.fd;
  }
  // Reserved before any write, so that push_back cannot throw once a batch is in the file.
  try {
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

// `take` may run twice, so a run that throws must leave the batches as they were.
std::optional<std::string> SpillQueue::WithMemory(const std::function<void()>& take) {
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

std::optional<std::string> SpillQueue::ForEach(const std::function<void(std::string_view)>& sink) const {
  if (!spilled_sizes_.empty()) {
    const size_t biggest = *std::max_element(spilled_sizes_.begin(), spilled_sizes_.end());
    std::unique_ptr<char[]> buffer(new char[biggest]);
    off_t at = 0;
    for (size_t size : spilled_sizes_) {
      const sys::ReadResult read = sys::ReadFullAt(spill_fd_, buffer.get(), size, at);
      if (read.err != 0) return FailureText("read", spill_dir_, read.err);
      if (read.count < size) return FailureText("read", spill_dir_, EIO);  // the file lost bytes
      sink(std::string_view(buffer.get(), size));
      at += static_cast<off_t>(size);
    }
  }
  for (size_t i = 0; i + 1 < memory_.size(); ++i) sink(memory_[i]);
  // The batch being filled, up to its last whole unit.
  if (unit_start_ > 0) sink(std::string_view(memory_.back()).substr(0, unit_start_));
  return std::nullopt;
}

}  // namespace msgfind
