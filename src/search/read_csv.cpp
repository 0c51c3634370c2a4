#include "search/read_csv.h"

#include <fcntl.h>

#include "common/failure_text.h"
#include "common/sys.h"

namespace msgfind {
namespace {

// Plain read(2) into one buffer: it works alike for files, pipes and devices,
// and a file that shrinks while it is read only ends early. The size keeps
// the buffer within the second-level cache while the scanner reads it.
constexpr size_t kBufferSize = 256 * 1024;

}  // namespace

std::optional<std::string> ReadCsv(const std::string& filename, const std::string& first_field, const Matches& matches,
                                   ExportShape& shape) {
  sys::Opened file = sys::Open(filename, O_RDONLY);
  if (file.fd < 0) return FailureText("open", filename, file.err);
  const ExportSource source{[&](char* buffer, size_t size) { return sys::Read(file.fd, buffer, size); }, filename};
  ExportReader reader(source, first_field, BestPath(), kBufferSize, kSearchedFields);
  std::optional<std::string> failure = reader.Run(matches, shape);
  (void)sys::Close(file.fd);  // read-only: nothing can be lost at close
  return failure;
}

}  // namespace msgfind
