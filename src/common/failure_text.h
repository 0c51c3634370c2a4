// Every failure text of the run, whatever ending reports it: the failed
// file operation ("OPERATION PATH: reason"), the reader's errors with their
// positions, the option errors, and the few texts of msgfind's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace msgfind {

// An export that is not well-formed, or that no search can use.
struct CsvError {
  enum class Kind {
    BareQuote,        // '"' inside an unquoted field
    ExtraneousQuote,  // a closing quote followed by a byte that may not follow it, or input ending inside quotes
    FieldCount,       // a record whose number of fields differs from the first record's
    TooFewFields,     // the first record, and so every record, has fewer fields than a search uses
  };
  Kind kind;
  uint64_t record_line;  // line on which the record starts
  uint64_t line = 0;     // line of the error (BareQuote and ExtraneousQuote)
  uint64_t column = 0;   // column of the error (BareQuote and ExtraneousQuote)
  uint64_t fields = 0;   // the record's number of fields (TooFewFields)
  uint64_t needed = 0;   // the fields a search needs (TooFewFields)
};

// The error's full text, in one of these forms:
//   "parse error on line L, column C: TEXT"
//   "record on line R; parse error on line L, column C: TEXT"
//   "record on line R: wrong number of fields"
//   "record on line R: N fields, need at least 5"
std::string FormatCsvError(const CsvError& error);

// The message line of a command line that cannot be read.
enum class OptionFault {
  BadSyntax,      // "bad flag syntax: ARG", with the whole argument
  NotDefined,     // "flag provided but not defined: -NAME"
  NeedsArgument,  // "flag needs an argument: -NAME"
};
std::string OptionFaultText(OptionFault fault, std::string_view argument_or_name);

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
