// The rows of one export on their way out: each batch to standard error
// (standard_error.h) and, when CsvOutput is set, appended to the result
// file (result_file.h) as one append, so no append holds part of a row.
// The rows come from a source that hands them over in batches of whole
// rows, each with its line feed; how they were kept is its business.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "search/search_outcome.h"

namespace msgfind {

// Takes a batch of whole rows, each with its line feed; false when it wants
// no more.
using RowBatchWriter = std::function<bool(std::string_view whole_rows)>;

// Hands every row of an export, in order, to its writer in batches of whole
// rows until the writer answers false. Returns the failure text that
// stopped it (the export changed, the spill file cannot be read); the
// batches before it were handed.
using RowSource = std::function<std::optional<std::string>(const RowBatchWriter& write)>;

// Writes the rows of `rows`. The result file is opened once per export,
// before its first write, and also when the export has no rows. Its
// failures (open, write, close) end the run only when every row has gone to
// standard error, as a failed open always did. A standard error that fails
// ends the run at once without a result file; with one, the rows still go
// to the file and the failure is the outcome handed back, so the search
// goes on and exits with status 2. A failure of the source is the
// caller's abort: `caller`'s frame.
SearchOutcome AppendRows(const RowSource& rows, const Frame& caller);

}  // namespace msgfind
