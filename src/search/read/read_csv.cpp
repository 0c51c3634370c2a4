#include "search/read/read_csv.h"

#include "search/read/export_reader.h"

namespace msgfind {
namespace {

// Plain read(2) into one buffer: it works alike for files, pipes and devices,
// and a file that shrinks while it is read only ends early. The size keeps
// the buffer within the second-level cache while the scanner reads it.
constexpr size_t kBufferSize = 256 * 1024;

}  // namespace

MatchReading::MatchReading(const std::string& filename, ExportFile& file, ScanFunction scan, const std::string& wanted,
                           size_t fields)
    : file_(file), fields_(fields) {
  if (std::optional<std::string> failure = file.Open(filename)) {
    Ended(std::move(failure));
    return;
  }
  source_ = std::make_unique<ExportSource>(
      ExportSource{[&file](char* buffer, size_t size) { return file.Read(buffer, size); }, file.path()});
  reader_ = std::make_unique<ExportReader>(*source_, wanted, scan, kBufferSize, fields);
}

MatchReading::~MatchReading() = default;

MatchReading::Pulled MatchReading::Next() {
  while (!ended_) {
    switch (reader_->Next()) {
      case ExportReader::Pulled::Checked: return Pulled::Checked;
      case ExportReader::Pulled::Record:
        // A record with fewer fields than a search uses is never handed out.
        if (reader_->record().size() >= fields_) return Pulled::Record;
        break;
      case ExportReader::Pulled::End: return Ended(std::nullopt);
      case ExportReader::Pulled::Failed: return Ended(reader_->failure());
    }
  }
  return *ended_;
}

MatchReading::Pulled MatchReading::Ended(std::optional<std::string> failure) {
  if (reader_) {
    // A fault found in an export that changed meanwhile may be the change's
    // doing: the change is what is reported.
    if (std::optional<std::string> changed = file_.CheckFirstReading(!failure)) failure = std::move(changed);
    // Every record has the first record's number of fields, so an export
    // whose first record is short has no record that can be searched.
    const RecordStart end = reader_->end();
    if (!failure && end.first_record_line != 0 && end.fields_per_record < fields_) {
      failure =
          FormatCsvError({CsvError::Kind::TooFewFields, end.first_record_line, 0, 0, end.fields_per_record, fields_});
    }
  }
  failure_ = std::move(failure);
  if (failure_) file_.Close();
  ended_ = failure_ ? Pulled::Failed : Pulled::End;
  return *ended_;
}

CheckedRun MatchReading::checked() const { return reader_->checked(); }
size_t MatchReading::scanned() const { return reader_->scanned(); }
const CsvRecord& MatchReading::record() const { return reader_->record(); }

}  // namespace msgfind
