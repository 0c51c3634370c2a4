// An export opened read-only for its search, closed when dropped. A regular
// file can be read again at the places of its matching records once it has
// validated; its identity, noted when the first reading ends, tells whether
// it changed in between.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/sys.h"

namespace msgfind {

class ExportFile {
 public:
  ExportFile() = default;
  ~ExportFile();
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  // Opens `path`. Returns "open PATH: reason" when it cannot be opened.
  std::optional<std::string> Open(const std::string& path);

  const std::string& path() const { return path_; }
  sys::ReadResult Read(char* buffer, size_t size) const { return sys::Read(fd_, buffer, size); }

  // Whether the file can be read again at a place: a regular file.
  bool rereadable() const { return rereadable_; }

  // Notes the file's size, modification and change times as they are now,
  // once it has been read in full.
  void NoteIdentity();
  // The failure text when the file is no longer as noted: "read PATH: the
  // export changed while it was searched", or the failure to examine it.
  std::optional<std::string> CheckUnchanged() const;
  // Reads `size` bytes at `offset`; the failure text when they cannot all be read.
  std::optional<std::string> ReadAt(char* buffer, size_t size, uint64_t offset) const;
  // "read PATH: the export changed while it was searched".
  std::string ChangedText() const;

 private:
  std::string path_;
  int fd_ = -1;
  bool rereadable_ = false;
  struct stat noted_ {};
};

}  // namespace msgfind
