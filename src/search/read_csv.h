// Reading and validating one export: ReadCsv opens it, pulls the export
// reader (read/export_reader.h) piece after piece and hands each matching
// record to the kept matches, checks that the file read is one version of
// the export, and applies the rule a search puts on its records; it hands
// back one failure text, or none.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "search/read/export_file.h"
#include "search/result_line.h"
#include "search/scan/kernels.h"

namespace msgfind {

class KeptMatches;

// Opens `filename` into `file` and reads it to its end in one pass over a
// fixed buffer with `kernel`, handing each record whose first field is the
// one `messages` keeps to `messages`, in file order. Closes the file unless
// `messages` keeps records by their place in it, to be read again. Returns
// the failure text: "open PATH: reason", "read PATH: reason", the reader's
// error, "read PATH: the export changed while it was searched"
// (export_file.h), or "record on line R: N fields, need at least 5"; then
// nothing of what `messages` was handed may be used.
std::optional<std::string> ReadCsv(const std::string& filename, ExportFile& file, const Kernel& kernel,
                                   KeptMatches& messages);

}  // namespace msgfind
