/*
 * Words a CsvError by its kind: the two field-count kinds return from inside the switch, while the
 * two quote kinds leave it to share the parse-error form below.
 */
#include "search/csv/csv_error.h"

namespace msgfind {

std::string FormatCsvError(const CsvError& error) {
  const std::string record = "record on line " + std::to_string(error.record_line);
  switch (error.kind) {
    case CsvError::Kind::FieldCount: return record + ": wrong number of fields";
    case CsvError::Kind::TooFewFields:
      return record + ": " + std::to_string(error.fields) + " fields, need at least " + std::to_string(error.needed);
    case CsvError::Kind::BareQuote:
    case CsvError::Kind::ExtraneousQuote: break;
  }
  std::string text = error.record_line != error.line ? record + "; " : std::string();
  text += "parse error on line " + std::to_string(error.line) + ", column " + std::to_string(error.column) + ": ";
  text += error.kind == CsvError::Kind::BareQuote ? "bare \" in non-quoted-field"
                                                  : "extraneous or missing \" in quoted-field";
  return text;
}

}  // namespace msgfind
