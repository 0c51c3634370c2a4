#include "search/process.h"

#include <new>
#include <optional>

#include "common/failure_text.h"
#include "common/option_values.h"
#include "search/kept_matches.h"
#include "search/read_csv.h"
#include "search/row_output.h"

namespace msgfind {

namespace {

SearchOutcome Search(ExportFile& file, KeptMatches& messages, const Frame& frame) {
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

}  // namespace

SearchOutcome process(const std::string& inFile, std::string_view found_in, const Frame& caller) {
  const Frame frame{"process", inFile, &caller};
  ExportFile file;
  if (std::optional<std::string> failure = file.Open(inFile)) return {AbortEnding(*failure, frame)};
  KeptMatches messages(file, UID, found_in);
  // Memory that cannot be had anywhere in the search (a record the exact
  // reader holds, a window read again) ends it as the kept rows' own
  // failure does, with the spill folder's failure if it had one.
  try {
    return Search(file, messages, frame);
  } catch (const std::bad_alloc&) {
    return {AbortEnding(messages.OutOfMemory(), frame)};
  }
}

}  // namespace msgfind
