#include "search/export/export_file.h"

#include <fcntl.h>
#include <sys/statfs.h>

#include "common/failure_text.h"
#include "common/reserved_descriptors.h"
#include "search/export/made_up_file_systems.h"

namespace msgfind {
namespace {

bool SameIdentity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A regular file whose bytes are those its size tells and stay the same
// when read again; one that cannot be examined is taken for one.
bool TrueSizedRegular(int fd, const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return false;
  struct statfs fs {};
  if (sys::Fstatfs(fd, fs) != 0) return true;
  return !MadeUpFileSystem(fs.f_type);
}

}  // namespace

ExportFile::~ExportFile() { Close(); }

void ExportFile::Close() {
  if (fd_ >= 0) (void)sys::Close(fd_);  // read-only: nothing can be lost at close
  fd_ = -1;
}

std::optional<std::string> ExportFile::Open(const std::string& path) {
  path_ = path;
  sys::Opened file = sys::Open(path, O_RDONLY);
  if (file.fd < 0) return FailureText("open", path, file.err);
  fd_ = file.fd;
  const bool examined = sys::Fstat(fd_, opened_) == 0;
  if (examined) {
    if (int err = sys::ReservedAsMissing(opened_)) return FailureText("open", path, err);
  }
  // A file that cannot be examined is read as a stream, like a pipe; so is
  // one whose file system makes its bytes up as they are read: to its end,
  // with no rule on its size, never read again by place.
  rereadable_ = examined && TrueSizedRegular(fd_, opened_);
  return std::nullopt;
}

sys::ReadResult ExportFile::Read(char* buffer, size_t size) {
  const sys::ReadResult got = sys::Read(fd_, buffer, size);
  bytes_read_ += got.count;
  return got;
}

std::string ExportFile::ChangedText() const { return ExportChangedText(path_); }

std::optional<std::string> ExportFile::CheckFirstReading(bool read_whole) const {
  if (std::optional<std::string> changed = CheckUnchanged()) return changed;
  // Cut short and grown back, or written beyond its end within the same
  // time stamp: the size alone tells.
  if (rereadable_ && read_whole && bytes_read_ != static_cast<uint64_t>(opened_.st_size)) return ChangedText();
  return std::nullopt;
}

std::optional<std::string> ExportFile::CheckUnchanged() const {
  if (!rereadable_) return std::nullopt;
  struct stat now {};
  if (int err = sys::Fstat(fd_, now)) return FailureText("read", path_, err);
  if (!SameIdentity(now, opened_)) return ChangedText();
  return std::nullopt;
}

std::optional<std::string> ExportFile::ReadAt(char* buffer, size_t size, uint64_t offset) const {
  const sys::ReadResult got = sys::ReadFullAt(fd_, buffer, size, static_cast<off_t>(offset));
  if (got.err != 0) return FailureText("read", path_, got.err);
  if (got.count < size) return ChangedText();  // shorter than when it was read
  return std::nullopt;
}

}  // namespace msgfind
