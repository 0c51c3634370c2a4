#include "search/read/read_csv.h"

#include "search/read/export_reader.h"

namespace msgfind {
namespace {

// Plain read(2) into one buffer: it works alike for files, pipes and devices,
// and a file that shrinks while it is read only ends early. The size keeps
// the buffer within the second-level cache while the scanner reads it.
constexpr size_t kBufferSize = 256 * 1024;

// Hands every matching record to `sink`; returns the reading's failure.
std::optional<std::string> ReadAll(ExportReader& reader, MatchSink& sink) {
  for (;;) {
    switch (reader.Next()) {
      case ExportReader::Pulled::Checked: sink.Checked(reader.checked(), reader.scanned(), reader.fields()); break;
      case ExportReader::Pulled::Record:
        // A record with fewer fields than a search uses is never kept.
        if (reader.record().size() >= sink.fields()) sink.Read(reader.record());
        break;
      case ExportReader::Pulled::End: return std::nullopt;
      case ExportReader::Pulled::Failed: return reader.failure();
    }
  }
}

// Reads the open `file` whole and validates it.
std::optional<std::string> ReadAndValidate(ExportFile& file, const Kernel& kernel, const std::string& wanted,
                                           MatchSink& sink) {
  const ExportSource source{[&](char* buffer, size_t size) { return file.Read(buffer, size); }, file.path()};
  ExportReader reader(source, wanted, &kernel, kBufferSize, sink.fields());
  std::optional<std::string> failure = ReadAll(reader, sink);
  // A fault found in an export that changed meanwhile may be the change's
  // doing: the change is what is reported.
  if (std::optional<std::string> changed = file.CheckFirstReading(!failure)) return changed;
  if (failure) return failure;
  // Every record has the first record's number of fields, so an export
  // whose first record is short has no record that can be searched.
  const RecordStart end = reader.end();
  if (end.first_record_line != 0 && end.fields_per_record < sink.fields()) {
    return FormatCsvError(
        {CsvError::Kind::TooFewFields, end.first_record_line, 0, 0, end.fields_per_record, sink.fields()});
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadCsv(const std::string& filename, ExportFile& file, const Kernel& kernel,
                                   const std::string& wanted, MatchSink& sink) {
  std::optional<std::string> failure = file.Open(filename);
  if (!failure) failure = ReadAndValidate(file, kernel, wanted, sink);
  if (failure) file.Close();
  return failure;
}

}  // namespace msgfind
