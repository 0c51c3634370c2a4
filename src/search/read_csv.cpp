#include "search/read_csv.h"

namespace msgfind {
namespace {

// Plain read(2) into one buffer: it works alike for files, pipes and devices,
// and a file that shrinks while it is read only ends early. The size keeps
// the buffer within the second-level cache while the scanner reads it.
constexpr size_t kBufferSize = 256 * 1024;

}  // namespace

std::optional<std::string> ReadCsv(ExportFile& file, const std::string& first_field, const Matches& matches,
                                   ExportShape& shape) {
  const ExportSource source{[&](char* buffer, size_t size) { return file.Read(buffer, size); }, file.path()};
  ExportReader reader(source, first_field, BestPath(), kBufferSize, kSearchedFields);
  std::optional<std::string> failure = reader.Run(matches, shape);
  // A fault found in an export that changed meanwhile may be the change's
  // doing: the change is what is reported.
  if (std::optional<std::string> changed = file.CheckFirstReading(!failure)) return changed;
  return failure;
}

}  // namespace msgfind
