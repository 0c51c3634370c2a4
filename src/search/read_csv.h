// Reading one export file: the fast scanner and the exact reader over the
// file's bytes (export_reader.h).
#pragma once

#include <optional>
#include <string>

#include "search/export_file.h"
#include "search/export_reader.h"

namespace msgfind {

// Reads the opened export to its end, in one pass over a fixed buffer, and
// hands each record whose first field equals `first_field` to `matches` as
// it is read; then checks that a regular file is still the one opened, and
// was read whole. Returns the failure text that stopped the reading: "read
// PATH: reason", the reader's error, or "read PATH: the export changed
// while it was searched".
std::optional<std::string> ReadCsv(ExportFile& file, const std::string& first_field, const Matches& matches,
                                   ExportShape& shape);

}  // namespace msgfind
