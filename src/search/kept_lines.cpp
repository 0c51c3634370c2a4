#include "search/kept_lines.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/failure_text.h"
#include "common/sys.h"

namespace msgfind {
namespace {

constexpr size_t kChunk = 1 << 20;       // the size of one read back and one write out
constexpr size_t kGrowFreely = 1 << 20;  // kept lines up to this size grow the buffer as they come

// A new file in `dir` that no name reaches: O_TMPFILE where the file system
// has it, else a unique name removed at once. Returns the descriptor or -errno.
int OpenUnlinked(const std::string& dir) {
  sys::Opened file = sys::Open(dir, O_TMPFILE | O_RDWR, 0600);
  if (file.fd >= 0) return file.fd;
  if (file.err != EOPNOTSUPP && file.err != EISDIR && file.err != EINVAL) return -file.err;
  std::string path = dir + "/msgfind-XXXXXX";
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return -errno;
  (void)unlink(path.c_str());
  return fd;
}

}  // namespace

KeptLines::KeptLines(size_t memory_bound, std::string spill_dir)
    : memory_bound_(memory_bound), spill_dir_(std::move(spill_dir)) {}

KeptLines::~KeptLines() {
  if (spill_fd_ >= 0) (void)sys::Close(spill_fd_);
}

std::optional<std::string> KeptLines::Add(std::string_view line) {
  // Spill before the lines in memory would pass the bound.
  if (!memory_.empty() && memory_.size() + line.size() + 1 > memory_bound_) {
    if (std::optional<std::string> failure = Spill()) return failure;
  }
  // Past the first MiB, take the whole bound at once: growing by doubling
  // would hold the old and the new buffer together, near twice the bound.
  const size_t needed = memory_.size() + line.size() + 1;
  if (needed > memory_.capacity() && needed > kGrowFreely) memory_.reserve(std::max(needed, memory_bound_));
  memory_.append(line).append(1, '\n');
  return std::nullopt;
}

std::optional<std::string> KeptLines::Spill() {
  if (spill_fd_ < 0) {
    int fd = OpenUnlinked(spill_dir_);
    if (fd < 0) return FailureText("open", spill_dir_, -fd);
    spill_fd_ = fd;
  }
  if (int err = sys::WriteAll(spill_fd_, memory_)) return FailureText("write", spill_dir_, err);
  spilled_ += memory_.size();
  memory_.clear();
  return std::nullopt;
}

KeptLines::Written KeptLines::WriteTo(int fd) const {
  if (spill_fd_ >= 0) {
    // Read back from the start; lseek on a regular file is never interrupted.
    if (::lseek(spill_fd_, 0, SEEK_SET) < 0) return {0, FailureText("read", spill_dir_, errno)};
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    for (size_t left = spilled_; left > 0;) {
      sys::ReadResult got = sys::Read(spill_fd_, chunk.get(), std::min(kChunk, left));
      if (got.err != 0) return {0, FailureText("read", spill_dir_, got.err)};
      if (got.count == 0) return {0, FailureText("read", spill_dir_, EIO)};  // the file lost bytes
      if (int err = sys::WriteAll(fd, std::string_view(chunk.get(), got.count))) return {err, std::nullopt};
      left -= got.count;
    }
  }
  for (size_t at = 0; at < memory_.size(); at += kChunk) {
    if (int err = sys::WriteAll(fd, std::string_view(memory_).substr(at, kChunk))) return {err, std::nullopt};
  }
  return {};
}

}  // namespace msgfind
