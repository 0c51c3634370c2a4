#include "run/folder_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

#include "common/failure_text.h"
#include "common/option_values.h"
#include "common/sys.h"
#include "run/own_output.h"
#include "search/process.h"

namespace msgfind {
namespace {

// The entries' names, in the folder's own order, into `names`; the fatal log
// when they cannot be read.
std::optional<Ending> ReadNames(const std::string& folder, std::vector<std::string>& names) {
  // Opened as any file (without waiting for a FIFO's writer): a folder
  // replaced by a file since it was examined fails where its entries are read.
  sys::Opened dir = sys::Open(folder, O_RDONLY | O_NONBLOCK);
  if (dir.fd < 0) return FatalLogEnding(FailureText("open", folder, dir.err));
  constexpr size_t kBufferSize = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  for (;;) {
    sys::ReadResult got = sys::ReadDirectory(dir.fd, buffer.get(), kBufferSize);
    if (got.err != 0) {
      (void)sys::Close(dir.fd);
      return FatalLogEnding(FailureText("readdirent", folder, got.err));
    }
    if (got.count == 0) break;
    for (size_t at = 0; at < got.count;) {
      // getdents64 fills the buffer with records laid out as struct dirent64.
      const char* record = buffer.get() + at;
      unsigned short length;
      std::memcpy(&length, record + offsetof(struct dirent64, d_reclen), sizeof length);
      std::string name(record + offsetof(struct dirent64, d_name));
      if (name != "." && name != "..") names.push_back(std::move(name));
      at += length;
    }
  }
  (void)sys::Close(dir.fd);  // read-only: nothing can be lost at close
  return std::nullopt;
}

// An entry that is one of this run's own outputs (own_output.h) is left
// out; one that cannot be examined is searched, and its open reports it.
bool IsOwnOutput(const std::string& path) {
  struct stat entry {};
  return sys::Stat(path, entry) == 0 && OwnOutputOf(entry).any();
}

}  // namespace

std::optional<Ending> ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  std::vector<std::string> names;
  if (std::optional<Ending> failed = ReadNames(folder, names)) return failed;
  for (std::string& name : names) {
    const std::string examined = folder + "/" + name;
    struct stat info {};
    if (int err = sys::Lstat(examined, info)) {
      if (err == ENOENT) continue;  // removed since it was listed
      return FatalLogEnding(FailureText("lstat", examined, err));
    }
    entries.push_back({std::move(name), S_ISDIR(info.st_mode)});
  }
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return std::nullopt;
}

SearchOutcome SearchFolder(const Frame& caller) {
  const Frame frame{"SearchFolder", CsvInput, &caller};
  // Without a trailing slash the folder still names its entries.
  const std::string prefix = !CsvInput.empty() && CsvInput.back() == '/' ? CsvInput : CsvInput + "/";
  std::vector<FolderEntry> entries;
  if (std::optional<Ending> failed = ListFolder(CsvInput, entries)) return {failed};
  SearchOutcome outcome;
  for (const FolderEntry& entry : entries) {
    if (entry.is_folder) continue;
    const std::string file_path = prefix + entry.name;
    if (IsOwnOutput(file_path)) continue;
    outcome.Add(process(file_path, entry.name, frame));
    if (outcome.ending) break;  // the entries after a failed one are not searched
  }
  return outcome;
}

}  // namespace msgfind
