// The export as the records kept by place see it once it has validated:
// what the search hands over of the open export file (read/export_file.h),
// so that keeping reads it again without owning it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace msgfind {

struct ExportAgain {
  // Whether it can be read again at a place at all: a regular file whose
  // size tells its bytes.
  std::function<bool()> rereadable;
  // The failure text when it is no longer the file validated.
  std::function<std::optional<std::string>()> check_unchanged;
  // Reads `size` bytes at `offset`; the failure text when they cannot all be read.
  std::function<std::optional<std::string>(char* buffer, size_t size, uint64_t offset)> read_at;
  // "read PATH: the export changed while it was searched".
  std::function<std::string()> changed_text;
};

}  // namespace msgfind
