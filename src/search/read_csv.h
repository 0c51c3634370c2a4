// Reading and validating one export: ReadCsv opens it, runs the export
// reader over its bytes, checks that the file read is one version of the
// export, and applies the rule a search puts on its records; it hands back
// one failure text, or none.
//
// The export reader runs the fast scanner (scan/) and the exact reader
// (csv/) over one buffer of a fixed size. The scanner takes the export
// while it is regular; the exact reader takes every stretch the scanner
// stops at, records too long for the buffer, and the export's end, so every
// error is the exact reader's own, with its line and column. Every byte
// read is checked before the next read, so a fault is reported as soon as
// its bytes have arrived, whatever follows. Each record whose first field
// is the wanted one goes to Matches as it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/sys.h"
#include "search/csv/csv_reader.h"
#include "search/read/export_file.h"
#include "search/scan/fast_scan.h"
#include "search/scan/kernels.h"

namespace msgfind {

// A record the scanner checked (scan/take_apart.h), whole with its line end.
struct CheckedRecord {
  std::string_view bytes;
  uint64_t offset;  // where it starts in the export
};

// Where the records whose first field is the wanted one go as they are read,
// in file order. Nothing of them may be used once the reading has failed.
struct Matches {
  // The records the scanner checked in one stretch of the buffer, in order:
  // they lie there as they lie in the export, the bytes between them too.
  std::function<void(std::span<const CheckedRecord> records)> checked_by_scanner;
  // A record the exact reader read, with its first fields: from ReadCsv,
  // the fields a search uses (records with fewer are not handed over).
  std::function<void(const CsvRecord& record)> read_by_exact_reader;
};

// The fields of a record a search uses: the first five. An export whose
// first record (and so every record) has fewer is turned away once read.
inline constexpr size_t kSearchedFields = 5;

// Opens `filename` into `file`, reads it to its end in one pass over a fixed
// buffer, handing each record whose first field equals `first_field` to
// `matches`, with the fastest kernel. Returns the failure text: "open PATH:
// reason", "read PATH: reason", the reader's error, "read PATH: the export
// changed while it was searched" (export_file.h), or "record on line R: N
// fields, need at least 5".
std::optional<std::string> ReadCsv(const std::string& filename, ExportFile& file, const std::string& first_field,
                                   const Matches& matches);

struct ExportSource {
  std::function<sys::ReadResult(char*, size_t)> read;  // like read(2); 0 bytes at the end
  std::string name;                                    // the path, for the read failure's text
};

class ExportReader {
 public:
  // Reads `source` for records whose first field is `wanted`, with
  // `kernel` (none: the exact reader alone), through a buffer of
  // `buffer_size` bytes, handing them to `matches`; the exact reader's keep
  // their first `kept_fields` fields.
  ExportReader(const ExportSource& source, const std::string& wanted, const Kernel* kernel, size_t buffer_size,
               size_t kept_fields, const Matches& matches);

  // Reads the source to its end. Returns the failure text that stopped the
  // reading: "read PATH: reason" or the reader's error.
  std::optional<std::string> Run();

  // Where the reading ended: the number of fields of the export's records
  // and the line of its first record (0 when it has none).
  RecordStart end() const { return exact_.record_start(); }

 private:
  enum class Stage { Scan, Exact, Refill, Finish, Failed, Done };

  Stage ScanRegular();  // the scanner over every byte in the buffer, while the export is regular
  Stage ReadExact();    // the exact reader, on to a record start past the stretch the scanner stopped at
  Stage Refill();       // the unread bytes to the buffer's front, and one read after them
  Stage Finish();       // the exact reader takes the last bytes and ends the export

  void HandOverExact(std::string_view bytes);  // without an error: Failed is set otherwise
  void ResumeExact(size_t until);

  const ExportSource& source_;
  const std::string wanted_;
  const size_t buffer_size_;
  const Matches& matches_;
  const std::optional<FastScanner> scanner_;  // when there is a kernel and it can search for the wanted value
  CsvReader exact_;
  std::unique_ptr<char[]> storage_;
  char* buffer_;            // on a cache line inside storage_, with a block of room past buffer_size_
  size_t begin_ = 0;        // the first byte neither reader has taken
  size_t filled_ = 0;       // the end of the bytes read
  uint64_t offset_ = 0;     // where buffer_[0] lies in the export
  Stage reading_;           // Scan or Exact: who reads on after a refill
  RecordStart at_;          // while scanning: the record start begin_ is at
  size_t exact_until_ = 0;  // while reading exactly: the byte to pass before the scanner may go on
  std::string failure_;
};

}  // namespace msgfind
