#include "search/process.h"

#include <optional>

#include "common/failure_text.h"
#include "common/option_values.h"
#include "search/kept_matches.h"
#include "search/read_csv.h"
#include "search/row_output.h"

namespace msgfind {

SearchOutcome process(const std::string& inFile, std::string_view found_in, const Frame& caller) {
  const Frame frame{"process", inFile, &caller};
  ExportFile file;
  if (std::optional<std::string> failure = file.Open(inFile)) return {AbortEnding(*failure, frame)};
  KeptMatches messages(file, found_in);
  ExportShape shape;
  if (std::optional<std::string> failure = ReadCsv(file, UID, messages.matches(), shape)) {
    return {AbortEnding(*failure, frame)};
  }
  if (messages.failure()) return {AbortEnding(*messages.failure(), frame)};
  // Every record has the first record's number of fields, so an export
  // whose first record is short has no record that can be searched.
  if (shape.first_record_line != 0 && shape.fields_per_record < kSearchedFields) {
    const CsvError short_records{CsvError::Kind::TooFewFields, shape.first_record_line, 0, 0, shape.fields_per_record};
    return {AbortEnding(FormatCsvError(short_records), frame)};
  }
  RowOutput rows(frame);
  if (std::optional<std::string> failure =
          messages.WriteTo([&](std::string_view batch) { return rows.WriteBatch(batch); })) {
    return {AbortEnding(*failure, frame)};
  }
  return rows.Finish();
}

}  // namespace msgfind
