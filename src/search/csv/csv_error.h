// The error of an export that is not well-formed, or that no search can
// use, with its position, and its one formatter.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace msgfind
