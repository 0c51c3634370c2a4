// An export opened read-only for its search, closed when dropped. A regular
// file's identity (device, inode, size, modification and change times) is
// noted when it is opened; the first reading must end on that same file,
// every byte of it read, and a file whose matching records are read again
// by place must still be that file while they are. Anything else means the
// export changed while it was searched, and none of what was read can be
// trusted as one version of it.
// What the identity sees: a change of size, and a write through the file
// system, which moves the modification and change times; records read
// again are also checked against their stretches' checksums. What it cannot
// see: a rewrite in place to the same size within the time stamps'
// granularity (a whole second on ext4 with 128-byte inodes, two seconds on
// FAT, a clock tick elsewhere), or through a shared mapping dirtied before
// the open, whose times move only when the pages are written back. Such an
// export's rows may then be those of neither version: no single read can
// tell. A file of procfs, sysfs and their kin
// (made_up_file_systems.h) is regular but is read as a stream is, as a
// pipe's bytes are.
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

  // Opens `path` and notes its identity. Returns "open PATH: reason" when it
  // cannot be opened.
  std::optional<std::string> Open(const std::string& path);

  const std::string& path() const { return path_; }
  // Closes the file; it is closed when dropped otherwise.
  void Close();

  // Reads on from where the last read ended, counting the bytes.
  sys::ReadResult Read(char* buffer, size_t size);

  // Whether the file can be read again at a place: a regular file, not one
  // of procfs, sysfs and their kin, whose size tells nothing of its bytes.
  bool rereadable() const { return rereadable_; }

  // After the first reading: the failure text when the file is no longer
  // the one opened, or, with `read_whole`, when the bytes read are not all
  // of it. Nothing for a file that is not regular.
  std::optional<std::string> CheckFirstReading(bool read_whole) const;
  // The failure text when the file is no longer as opened: "read PATH: the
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
  uint64_t bytes_read_ = 0;  // by Read, from the file's start
  struct stat opened_ {};    // the identity at the open
};

}  // namespace msgfind
