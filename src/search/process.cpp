#include "search/process.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "run/options.h"
#include "search/checked_record.h"
#include "search/kept_lines.h"
#include "search/read_csv.h"
#include "search/result_file.h"
#include "search/result_line.h"

namespace msgfind {

void process(const std::string& inFile, std::string_view found_in, const Frame& caller) {
  const Frame frame{"process", inFile, &caller};
  // Kept lines past the bound go to a file in the system's temporary folder.
  const char* tmpdir = std::getenv("TMPDIR");
  KeptLines messages(KeptLines::kMemoryBound, tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp");
  ExportShape shape;
  std::string found_in_field;
  AppendResultField(found_in_field, found_in);
  std::string row;
  const auto keep = [&] {
    if (std::optional<std::string> spill = messages.Add(row)) Abort(*spill, frame);
  };
  const Matches matches{[&](std::string_view record, uint64_t) {
                          row.clear();
                          AppendCheckedRow(row, record, found_in_field);
                          keep();
                        },
                        [&](const CsvRecord& record) {
                          if (record.size() < kSearchedFields) return;
                          row = ResultLine(ToDiscordCSV(record), found_in);
                          keep();
                        }};
  ExportFile file;
  std::optional<std::string> failure = file.Open(inFile);
  if (!failure) failure = ReadCsv(file, UID, matches, shape);
  if (failure) Abort(*failure, frame);
  // Every record has the first record's number of fields, so an export
  // whose first record is short has no record that can be searched.
  if (shape.first_record_line != 0 && shape.fields_per_record < 5) {
    Abort("record on line " + std::to_string(shape.first_record_line) + ": " + std::to_string(shape.fields_per_record) +
              " fields, need at least 5",
          frame);
  }
  KeptLines::Written written = messages.WriteTo(STDERR_FILENO);
  if (written.spill_failure) Abort(*written.spill_failure, frame);
  if (written.write_err != 0) StderrLost();
  if (!CsvOutput.empty()) AppendRows(messages, frame);
}

}  // namespace msgfind
