// The failure texts every part of the run builds on, whatever ending
// reports them: the failed file operation ("OPERATION PATH: reason") and the
// few texts of msgfind's own. The reader's errors (search/csv/csv_error.h)
// and the option errors (run/options.cpp) are built where they arise.
#pragma once

#include <string>
#include <string_view>

namespace msgfind {

// The system's description of an error number with its first letter in lower
// case ("no such file or directory"), or "errno N" for a number that has none.
// A fixed table, so the text never depends on the locale.
std::string ErrnoReason(int err);

// "OPERATION PATH: reason", the path exactly as used, even when empty.
std::string FailureText(std::string_view operation, std::string_view path, int err);

// The text of a result file that is the export being searched.
std::string ResultFileIsExportText(std::string_view result_file, std::string_view export_path);
// The text of a standard error that is the export being searched.
std::string StandardErrorIsExportText(std::string_view export_path);

// The text of an export that changed between its reading and the reading
// again of its matching records: "read PATH: the export changed while it
// was searched".
std::string ExportChangedText(std::string_view path);

// The text of an allocation that failed: "out of memory", followed, when
// the temporary folder could not take what memory could not, by that
// folder's failure text.
std::string OutOfMemoryText(std::string_view spill_failure = {});

}  // namespace msgfind
