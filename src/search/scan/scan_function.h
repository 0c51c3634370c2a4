// What the scan loop of a kernel takes and gives (fast_scan.h): the wanted
// first field, the window and its record start, the list of matches it
// fills, and where and why it stopped; and the loop's type, the one entry
// of a kernel a scanner is handed.
#pragma once

#include <cstddef>
#include <string_view>

#include "search/csv/record_start.h"
#include "search/scan/record_span.h"

namespace msgfind {

struct ScanStop {
  enum class Reason {
    NeedBytes,    // the window's whole blocks are used up: refill, then scan on from `checked`
    MatchesFull,  // the list of matches is full: hand them over, then scan on from `checked`
    Irregular,    // a broken rule or a wrong field count: the exact reader reads on from `checked`
  };
  Reason reason;
  size_t checked;           // bytes from the window's front: a record start
  size_t irregular_at = 0;  // Irregular: the byte the exact reader must read past before the scanner may go on
};

// The records whose first field is the wanted one, in the window.
struct ScanMatches {
  static constexpr size_t kMax = 128;
  size_t count = 0;
  RecordSpan records[kMax];  // from the window's front
};

// The first field a search wants, as the scanner compares it: a value
// without '"', CR or LF (FastScanner::Handles).
struct WantedField {
  explicit WantedField(std::string_view value) : bytes(value), has_comma(value.find(',') != value.npos) {}
  std::string_view bytes;
  bool has_comma;  // then only a quoted field can hold it
};

// Scans the whole 64-byte blocks at the front of `window`, which begins at
// the record start `at`, and moves `at` to where it stopped. Lists in
// `found` (empty on entry) each record whose first field is the wanted one.
using ScanFunction = ScanStop (*)(const WantedField& wanted, std::string_view window, RecordStart& at,
                                  ScanMatches& found);

}  // namespace msgfind
