// Reading one export file: the fast scanner and the exact reader over the
// file's bytes (export_scan.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "search/csv_reader.h"
#include "search/export_scan.h"

namespace msgfind {

// Reads the export at `filename` to its end, in one pass over a fixed buffer,
// and hands each record whose first field equals `first_field` to `matched`
// as it is read. Returns the failure text that stopped the reading: "open
// PATH: reason", "read PATH: reason" or the reader's error. The caller must
// not use what it was handed when a failure is returned.
std::optional<std::string> ReadCsv(const std::string& filename, const std::string& first_field,
                                   const std::function<void(const CsvRecord&)>& matched, ExportShape& shape);

}  // namespace msgfind
