// Reading and validating one export: a MatchReading opens it, pulls the
// export reader (export_reader.h) piece after piece and hands out each
// matching record as it is pulled itself, checks at the end that the file
// read is one version of the export, and applies the rule a search puts on
// its records; it ends with one failure text, or none. What becomes of the
// records is the caller's.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "search/csv/csv_reader.h"
#include "search/export/export_file.h"
#include "search/scan/checked_run.h"
#include "search/scan/scan_function.h"

namespace msgfind {

class ExportReader;  // export_reader.h
struct ExportSource;

// Opens `filename` into `file` and reads it to its end in one pass over a
// fixed buffer with `kernel`, handing out each record whose first field is
// `wanted`, in file order, and of at least `fields` fields, the fields a
// search uses (fewer turn the export away). The failure texts: "open PATH:
// reason", "read PATH: reason", the reader's error, "read PATH: the export
// changed while it was searched" (export_file.h), or "record on line R: N
// fields, need at least 5"; then the file is closed, and nothing of what
// was handed out may be used. Otherwise the file stays open, for the
// caller to read again or close.
class MatchReading {
 public:
  enum class Pulled {
    Checked,  // checked() holds a run of matching records the scanner checked
    Record,   // record() holds a matching record the exact reader read
    End,      // the export was read whole and validated
    Failed,   // failure() tells what stopped the reading
  };

  MatchReading(const std::string& filename, ExportFile& file, ScanFunction scan, const std::string& wanted,
               size_t fields);
  ~MatchReading();
  MatchReading(const MatchReading&) = delete;
  MatchReading& operator=(const MatchReading&) = delete;

  // Reads on until the next matching record. Once the answer is End or
  // Failed, it stays so.
  Pulled Next();

  // After Checked: the run of records, valid until the next pull; the
  // scanner checked the `scanned()` bytes from its base (ExportReader).
  CheckedRun checked() const;
  size_t scanned() const;
  // After Record: the record, valid until the next pull.
  const CsvRecord& record() const;
  // After Failed.
  const std::string& failure() const { return *failure_; }

 private:
  // The answer at the reader's end, or at its failure `failure`.
  Pulled Ended(std::optional<std::string> failure);

  ExportFile& file_;
  const size_t fields_;
  std::unique_ptr<ExportSource> source_;
  std::unique_ptr<ExportReader> reader_;
  std::optional<Pulled> ended_;
  std::optional<std::string> failure_;
};

}  // namespace msgfind
