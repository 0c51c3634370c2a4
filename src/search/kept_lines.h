// The result lines of one export, kept until the export has been read in
// full and then written out, to standard error and to the result file, each
// with a line feed. Up to a bound they are kept in memory; past it they go
// to an unlinked temporary file, so an export where every record matches
// is still searched in bounded memory, and are read back in order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace msgfind {

class KeptLines {
 public:
  static constexpr size_t kMemoryBound = 64 << 20;

  // Keeps at most `memory_bound` bytes in memory; spills to a file made in
  // the folder `spill_dir`.
  KeptLines(size_t memory_bound, std::string spill_dir);
  ~KeptLines();
  KeptLines(const KeptLines&) = delete;
  KeptLines& operator=(const KeptLines&) = delete;

  // Keeps `line` and a line feed. Returns the failure text of a failed
  // spill ("open DIR: reason" or "write DIR: reason").
  std::optional<std::string> Add(std::string_view line);

  struct Written {
    int write_err = 0;                         // the error number of a failed write to the descriptor
    std::optional<std::string> spill_failure;  // "read DIR: reason" when the spill file could not be read back
  };
  // Writes every kept line, in order, to `fd`, in large writes.
  Written WriteTo(int fd) const;

  bool spilled() const { return spill_fd_ >= 0; }

 private:
  std::optional<std::string> Spill();

  size_t memory_bound_;
  std::string spill_dir_;
  std::string memory_;  // the lines not yet spilled, each with its line feed
  int spill_fd_ = -1;   // the spill file, once there is one
  size_t spilled_ = 0;  // bytes in the spill file
};

}  // namespace msgfind
