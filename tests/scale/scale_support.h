// Large exports made on the fly for the scale tests: sparse files, whose
// holes read as NUL bytes (data in an unquoted field) and take no disk, and
// FIFOs fed by the test, for inputs of real bytes too large to store.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "sandbox.h"

namespace msgfind::e2e {

// `prefix`, then `hole` NUL bytes that take no disk, then `suffix`.
inline void WriteSparse(const Sandbox& box, const std::string& name, const std::string& prefix, uint64_t hole,
                        const std::string& suffix) {
  const std::string path = box.dir() + "/" + name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, prefix.data(), prefix.size()), static_cast<ssize_t>(prefix.size()));
  const off_t end = static_cast<off_t>(prefix.size() + hole);
  ASSERT_EQ(::ftruncate(fd, end), 0);
  ASSERT_EQ(::pwrite(fd, suffix.data(), suffix.size(), end), static_cast<ssize_t>(suffix.size()));
  ::close(fd);
}

// Writes `head`, then `repeat` copies of `unit`, then `tail` to the FIFO;
// false when msgfind stopped reading before the end.
inline bool FeedFifo(const std::string& path, const std::string& head, const std::string& unit, uint64_t repeat,
                     const std::string& tail) {
  std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away is a failed write, not the end of the tests
  int fd = OpenFifoWriter(path);
  if (fd < 0) return false;
  auto put = [&](const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
  constexpr uint64_t kBlockUnits = 1 << 16;
  std::string block;
  for (uint64_t i = 0; i < kBlockUnits && i < repeat; ++i) block += unit;
  bool ok = put(head);
  uint64_t left = repeat;
  for (; ok && left >= kBlockUnits; left -= kBlockUnits) ok = put(block);
  for (; ok && left > 0; --left) ok = put(unit);
  ok = ok && put(tail);
  ::close(fd);
  return ok;
}

}  // namespace msgfind::e2e
