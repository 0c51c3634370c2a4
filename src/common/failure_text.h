// Failure texts: "OPERATION PATH: reason", the one form every failed file
// operation is reported in, whatever ending reports it.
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

// The text of an allocation that failed: "out of memory", followed, when
// the temporary folder could not take what memory could not, by that
// folder's failure text.
std::string OutOfMemoryText(std::string_view spill_failure = {});

}  // namespace msgfind
