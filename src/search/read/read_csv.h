// Reading and validating one export: ReadCsv opens it, pulls the export
// reader (export_reader.h) piece after piece and hands each matching record
// to its caller's sink, checks that the file read is one version of the
// export, and applies the rule a search puts on its records; it hands back
// one failure text, or none. What becomes of the records is the caller's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "search/csv/csv_reader.h"
#include "search/export/export_file.h"
#include "search/scan/kernels.h"
#include "search/scan/take_apart.h"

namespace msgfind {

// What reading hands each matching record to, in file order.
class MatchSink {
 public:
  // `fields`: the fields a search uses; fewer turn the export away.
  explicit MatchSink(size_t fields) : fields_(fields) {}
  MatchSink(const MatchSink&) = delete;
  MatchSink& operator=(const MatchSink&) = delete;

  // A run of records the scanner checked: it checked the `scanned` bytes
  // from the run's base (ExportReader::scanned), records of `fields` fields.
  virtual void Checked(const CheckedRun& run, size_t scanned, size_t fields) = 0;
  // A record the exact reader read, of at least fields() fields.
  virtual void Read(const CsvRecord& record) = 0;

  size_t fields() const { return fields_; }

 protected:
  ~MatchSink() = default;

 private:
  size_t fields_;
};

// Opens `filename` into `file` and reads it to its end in one pass over a
// fixed buffer with `kernel`, handing each record whose first field is
// `wanted` to `sink`, in file order. Returns the failure text: "open PATH:
// reason", "read PATH: reason", the reader's error, "read PATH: the export
// changed while it was searched" (export_file.h), or "record on line R: N
// fields, need at least 5"; then the file is closed, and nothing of what
// `sink` was handed may be used. Otherwise the file stays open, for the
// caller to read again or close.
std::optional<std::string> ReadCsv(const std::string& filename, ExportFile& file, const Kernel& kernel,
                                   const std::string& wanted, MatchSink& sink);

}  // namespace msgfind
