#include "search/process.h"

#include <unistd.h>

#include <optional>

#include "common/sys.h"
#include "run/options.h"
#include "search/kept_matches.h"
#include "search/read_csv.h"
#include "search/result_file.h"

namespace msgfind {

void process(const std::string& inFile, std::string_view found_in, const Frame& caller) {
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
  int write_err = 0;
  std::optional<std::string> failure = messages.WriteTo([&](std::string_view batch) {
    if (write_err == 0) write_err = sys::WriteAll(STDERR_FILENO, batch);
  });
  if (failure) Abort(*failure, frame);
  if (write_err != 0) StderrLost();
  if (!CsvOutput.empty()) AppendRows(messages, frame);
}

}  // namespace msgfind
