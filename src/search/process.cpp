#include "search/process.h"

#include <unistd.h>

#include <optional>
#include <vector>

#include "run/options.h"
#include "search/read_csv.h"
#include "search/result_file.h"
#include "search/result_line.h"

namespace msgfind {

void process(const std::string& inFile, std::string_view found_in, const Frame& caller) {
  const Frame frame{"process", inFile, &caller};
  std::vector<std::string> messages;
  ExportShape shape;
  std::optional<std::string> failure = ReadCsv(
      inFile, UID,
      [&](const CsvRecord& record) {
        if (record.size() >= 5) messages.push_back(ResultLine(ToDiscordCSV(record), found_in));
      },
      shape);
  if (failure) Abort(*failure, frame);
  // Every record has the first record's number of fields, so an export
  // whose first record is short has no record that can be searched.
  if (shape.first_record_line != 0 && shape.fields_per_record < 5) {
    Abort("record on line " + std::to_string(shape.first_record_line) + ": " + std::to_string(shape.fields_per_record) +
              " fields, need at least 5",
          frame);
  }
  if (WriteLines(STDERR_FILENO, messages) != 0) StderrLost();
  if (!CsvOutput.empty()) AppendRows(messages, frame);
}

}  // namespace msgfind
