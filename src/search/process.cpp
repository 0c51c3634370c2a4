#include "search/process.h"

#include <optional>

#include "run/options.h"
#include "search/kept_matches.h"
#include "search/read_csv.h"
#include "search/row_output.h"

namespace msgfind {

OutputOutcome process(const std::string& inFile, std::string_view found_in, const Frame& caller) {
  const Frame frame{"process", inFile, &caller};
  ExportFile file;
  if (std::optional<std::string> failure = file.Open(inFile)) Abort(*failure, frame);
  KeptMatches messages(file, found_in);
  ExportShape shape;
  if (std::optional<std::string> failure = ReadCsv(file, UID, messages.matches(), shape)) Abort(*failure, frame);
  if (messages.failure()) Abort(*messages.failure(), frame);
  // Every record has the first record's number of fields, so an export
  // whose first record is short has no record that can be searched.
  if (shape.first_record_line != 0 && shape.fields_per_record < kSearchedFields) {
    Abort("record on line " + std::to_string(shape.first_record_line) + ": " + std::to_string(shape.fields_per_record) +
              " fields, need at least 5",
          frame);
  }
  RowOutput rows(frame);
  if (std::optional<std::string> failure = messages.WriteTo([&](std::string_view batch) { rows.WriteBatch(batch); })) {
    Abort(*failure, frame);
  }
  return rows.Finish();
}

}  // namespace msgfind
