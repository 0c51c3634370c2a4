// The fast scanner: checks an export 64 bytes at a time from the masks of
// block_masks.h, beside the exact reader and never instead of it.
//
// It starts at a record start, outside quotes, and for every block checks
// from the masks the rules the dialect puts on quotes:
//   - an opening quote follows a comma, a line end outside quotes, a
//     closing quote (the second of a doubled pair) or the scan's start;
//   - a closing quote is followed by a quote, a comma, a LF or a CR;
//   - a CR outside quotes is followed by a LF.
// The last rule turns away CR data outside quotes, which is valid but rare;
// the exact reader takes such bytes. With the rules holding, the masks see
// quoted fields exactly as the state machine does, so commas and line feeds
// outside quotes are the field and record ends. The scanner counts the
// fields of every record against the first record's, skips empty lines, and
// at every record end looks at the first field's bytes: a record whose
// first field may equal the wanted one is listed, for the caller to compare
// its first field exactly and take its checked bytes apart
// (checked_record.h); no other record is copied. The scan loop
// calls nothing: a call there would take the registers that hold the
// block's masks and the byte patterns.
//
// It stops at the last record start it has checked everything before, and
// says whether it stopped at something irregular (a broken rule or a wrong
// field count), because its list of candidates is full, or only for want of
// bytes: the bytes of a record are checked only once its line feed is in
// the window. After an irregularity the exact reader reads on from that
// record start, and gives the records or the exact error with its line and
// column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "search/block_masks.h"

namespace msgfind {

// A record start with every byte before it checked: all the reader's state
// that matters there.
struct ScanPoint {
  uint64_t line = 1;               // the line the record starts on
  size_t fields_per_record = 0;    // fixed by the first record; 0 before it
  uint64_t first_record_line = 0;  // 0 before the first record
};

struct ScanStop {
  enum class Reason {
    NeedBytes,       // the window's whole blocks are used up: refill, then scan on from `checked`
    CandidatesFull,  // the list of candidates is full: hand them over, then scan on from `checked`
    Irregular,       // a broken rule or a wrong field count: the exact reader reads on from `checked`
  };
  Reason reason;
  size_t checked;           // bytes from the window's front: a record start
  size_t irregular_at = 0;  // Irregular: the byte the exact reader must read past before the scanner may go on
};

// The records whose first field may equal the wanted one, in the window.
struct Candidates {
  static constexpr size_t kMax = 32;
  struct Record {
    size_t begin;  // from the window's front
    size_t size;   // line feed included
  };
  size_t count = 0;
  Record records[kMax];
};

class FastScanner {
 public:
  // The scanner compares first fields as raw bytes, which is exact for
  // every wanted value without '"', CR or LF; others are left to the exact reader.
  static bool Handles(std::string_view wanted);

  FastScanner(ScanPath path, std::string wanted) : path_(path), wanted_(std::move(wanted)) {}

  // Scans the whole 64-byte blocks at the front of `window`, which begins at
  // the record start `at`, and moves `at` to where it stopped. Lists in
  // `found` (empty on entry) each record whose first field may equal the
  // wanted one.
  ScanStop Scan(std::string_view window, ScanPoint& at, Candidates& found) const;

 private:
  ScanPath path_;
  std::string wanted_;
};

}  // namespace msgfind
