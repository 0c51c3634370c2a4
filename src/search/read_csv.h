// Reading one export file: the fast scanner and the exact reader over the
// file's bytes (export_reader.h).
#pragma once

#include <optional>
#include <string>

#include "search/export_reader.h"

namespace msgfind {

// The fields of a matching record the search uses: the first five.
inline constexpr size_t kSearchedFields = 5;

// Reads the export at `filename` to its end, in one pass over a fixed buffer,
// and hands each record whose first field equals `first_field` to `matches`
// as it is read. Returns the failure text that stopped the reading: "open
// PATH: reason", "read PATH: reason" or the reader's error.
std::optional<std::string> ReadCsv(const std::string& filename, const std::string& first_field, const Matches& matches,
                                   ExportShape& shape);

}  // namespace msgfind
