// The export reader: one pass over an export's bytes through a buffer of a
// fixed size, pulled by its caller piece by piece, the way the exact reader
// is fed (csv/csv_reader.h). Each pull answers with what it has: the
// matching records the scanner checked in one stretch of the buffer, a
// matching record the exact reader read, the end of the export, or the
// failure that stopped the reading.
//
// The fast scanner (scan/) takes the export while it is regular; the exact
// reader takes every stretch the scanner stops at, records too long for the
// buffer, and the export's end, so every error is the exact reader's own,
// with its line and column. Every byte read is checked before the next
// read, so a fault is reported as soon as its bytes have arrived, whatever
// follows.
//
// Stages, each a function that runs until it has a piece or hands over:
//   Refill  the unread bytes to the buffer's front, one read after them;
//           then on with the reader that was reading (Scan or Exact), or
//           Finish at the source's end
//   Scan    the scanner over every whole block in the buffer: a piece for
//           each batch of matches it lists; on to Exact at an
//           irregularity or a record too long for the buffer, else Refill
//   Exact   the exact reader fed 64 bytes at a time, a piece for each
//           matching record; back to Scan at the first record start past
//           the irregularity, else Refill
//   Finish  the exact reader takes the last bytes and the end of the input
//   Failed, Done: every pull answers the same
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
#include "search/scan/checked_run.h"
#include "search/scan/fast_scanner.h"
#include "search/scan/scan_function.h"

namespace msgfind {

struct ExportSource {
  std::function<sys::ReadResult(char*, size_t)> read;  // like read(2); 0 bytes at the end
  std::string name;                                    // the path, for the read failure's text
};

class ExportReader {
 public:
  enum class Pulled {
    Checked,  // checked() holds matching records the scanner checked
    Record,   // record() holds a matching record the exact reader read
    End,      // the export has ended and every record has been handed over
    Failed,   // failure() tells what stopped the reading
  };

  // Reads `source` for records whose first field is `wanted`, with
  // a kernel's `scan` loop (none: the exact reader alone), through a buffer of
  // `buffer_size` bytes; the exact reader's records keep their first
  // `kept_fields` fields.
  ExportReader(const ExportSource& source, const std::string& wanted, ScanFunction scan, size_t buffer_size,
               size_t kept_fields);

  // Reads on until it has the next piece. Once the answer is End or Failed,
  // it stays so.
  Pulled Next();

  // After Checked: the records, in order. They lie in the buffer as they lie
  // in the export, the bytes between them too, and are readable kReadPast
  // bytes past their end (checked_run.h); valid until the next pull.
  CheckedRun checked() const {
    return {buffer_ + run_start_, offset_ + run_start_, std::span<const RecordSpan>(found_.records, found_.count),
            found_.dense};
  }
  // After Checked: the bytes the scan checked from the run's base, all
  // readable, through a record start; the bytes it checked before end at the
  // run's offset unless the exact reader read between them (or a scan found
  // no matching record there).
  size_t scanned() const { return begin_ - run_start_; }
  // After Record: the record, valid until the next pull.
  const CsvRecord& record() const { return exact_.record(); }
  // After Failed: "read PATH: reason" or the reader's error.
  const std::string& failure() const { return failure_; }
  // After End: the number of fields of the export's records and the line of
  // its first record (0 when it has none).
  RecordStart end() const { return exact_.record_start(); }

 private:
  enum class Stage { Scan, Exact, Refill, Finish, Failed, Done };

  // Each runs its stage; returns the piece it has, or nothing when it has
  // moved on to another stage.
  std::optional<Pulled> ScanRegular();
  std::optional<Pulled> ReadExact();
  std::optional<Pulled> Refill();
  std::optional<Pulled> Finish();

  void ResumeExact(size_t until);
  // Feeds piece_ to the exact reader: Record, an error, or nothing once
  // piece_ is used up.
  std::optional<Pulled> FeedExact();
  Pulled Fail(std::string failure);

  const ExportSource& source_;
  const size_t buffer_size_;
  const std::optional<FastScanner> scanner_;  // when there is a kernel and it can search for the wanted value
  CsvReader exact_;
  std::unique_ptr<char[]> storage_;
  char* buffer_;         // on a cache line inside storage_, with a block of room past buffer_size_
  size_t begin_ = 0;     // the first byte neither reader has taken
  size_t filled_ = 0;    // the end of the bytes read
  uint64_t offset_ = 0;  // where buffer_[0] lies in the export
  Stage stage_ = Stage::Refill;
  Stage reading_;           // Scan or Exact: who reads on after a refill
  RecordStart at_;          // while scanning: the record start begin_ is at
  size_t exact_until_ = 0;  // while reading exactly: the byte to pass before the scanner may go on
  std::string_view piece_;  // bytes taken from the buffer that the exact reader has yet to read
  size_t run_start_ = 0;    // where the window of the last scan began: the base of its matching records
  ScanMatches found_;       // the matching records of the last scan
  bool feeding_ = false;    // piece_ is being read: the exact reader may have records to give from it
  std::string failure_;
};

}  // namespace msgfind
