// Reading one export from a byte source through the fast scanner and the
// exact reader: the scanner takes the export while it is regular, the exact
// reader every stretch the scanner stops at, the export's end, and the
// records the scanner picks out, so records and errors are the exact
// reader's own. Bytes pass through one buffer of a fixed size; a record too
// long to hold there is streamed through the exact reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/sys.h"
#include "search/block_masks.h"
#include "search/csv_reader.h"

namespace msgfind {

struct ExportShape {
  uint64_t first_record_line = 0;  // 0 when the export holds no record
  size_t fields_per_record = 0;
};

struct ExportSource {
  std::function<sys::ReadResult(char*, size_t)> read;  // like read(2); 0 bytes at the end
  std::string name;                                    // the path, for the read failure's text
};

// Reads the source to its end and hands each record whose first field equals
// `first_field` to `matched` as it is read. Returns the failure text that
// stopped the reading: "read PATH: reason" or the reader's error. The caller
// must not use what it was handed when a failure is returned.
std::optional<std::string> ScanExport(const ExportSource& source, const std::string& first_field, ScanPath path,
                                      size_t buffer_size, const std::function<void(const CsvRecord&)>& matched,
                                      ExportShape& shape);

}  // namespace msgfind
