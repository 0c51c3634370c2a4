// Reading one export from a byte source through the fast scanner and the
// exact reader. The scanner takes the export while it is regular; the exact
// reader takes every stretch the scanner stops at, records too long for the
// buffer, and the export's end, so every error is the exact reader's own,
// with its line and column. Bytes pass through one buffer of a fixed size,
// and every byte read is checked before the next read, so a fault is
// reported as soon as its bytes have arrived, whatever follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/sys.h"
#include "search/csv_reader.h"
#include "search/fast_scan.h"

namespace msgfind {

struct ExportShape {
  uint64_t first_record_line = 0;  // 0 when the export holds no record
  size_t fields_per_record = 0;
};

struct ExportSource {
  std::function<sys::ReadResult(char*, size_t)> read;  // like read(2); 0 bytes at the end
  std::string name;                                    // the path, for the read failure's text
};

// Where the records whose first field is the wanted one go as they are read.
// The caller must not use them once the reading has failed.
struct Matches {
  // A record the scanner has checked (checked_record.h), whole with its line
  // end, starting `offset` bytes into the export.
  std::function<void(std::string_view record, uint64_t offset)> checked;
  // A record the exact reader has read, with its first `kept_fields` fields.
  std::function<void(const CsvRecord& record)> read;
};

class ExportReader {
 public:
  ExportReader(const ExportSource& source, const std::string& wanted, ScanPath path, size_t buffer_size,
               size_t kept_fields);

  // Reads the source to its end. Returns the failure text that stopped the
  // reading: "read PATH: reason" or the reader's error.
  std::optional<std::string> Run(const Matches& matches, ExportShape& shape);

 private:
  enum class Step { Scan, Exact, Refill, Finish, Failed, Done };

  Step ScanRegular();  // the scanner over every byte in the buffer, while the export is regular
  Step ReadExact();    // the exact reader, on to a record start past the stretch the scanner stopped at
  Step Refill();       // the unread bytes to the buffer's front, and one read after them
  Step Finish();       // the exact reader takes the last bytes and ends the export

  void HandOverExact(std::string_view bytes);  // without an error: Failed is set otherwise
  void ResumeExact(size_t until);

  const ExportSource& source_;
  const std::string wanted_;
  const size_t buffer_size_;
  const bool fast_;  // the scanner can search for the wanted value
  const FastScanner scanner_;
  CsvReader exact_;
  std::unique_ptr<char[]> storage_;
  char* buffer_;            // on a cache line inside storage_, with a block of room past buffer_size_
  size_t begin_ = 0;        // the first byte neither reader has taken
  size_t filled_ = 0;       // the end of the bytes read
  uint64_t offset_ = 0;     // where buffer_[0] lies in the export
  Step reading_;            // Scan or Exact: who reads on after a refill
  ScanPoint at_;            // while scanning: the record start begin_ is at
  size_t exact_until_ = 0;  // while reading exactly: the byte to pass before the scanner may go on
  const Matches* matches_ = nullptr;
  std::string failure_;
  ExportShape* shape_ = nullptr;
};

}  // namespace msgfind
