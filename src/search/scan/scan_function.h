// What the scan loop of a kernel takes and gives (fast_scan.h): the wanted
// first field, the window and its record start, the list of matches it
// fills, and where and why it stopped; and the loop's type, the one entry
// of a kernel a scanner is handed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  static constexpr size_t kMax = 1024;
  size_t count = 0;
  RecordSpan records[kMax];  // from the window's front
  // The scan found matches as often as not; kept from one scan to the
  // next, it tells the next how to compare (fast_scan.h, kDenseShare).
  bool dense = false;
};

// The first field a search wants, as the scanner compares it: a value
// without '"', CR or LF (FastScanner::Handles).
//
// A value of up to kWordsMax words is also held as words, with a mask of its
// bytes in each, so that a field is compared with it in as many steps
// whatever the field holds (FirstFieldIsFlat, fast_scan.h).
struct WantedField {
  static constexpr size_t kWordsMax = 7;
  explicit WantedField(std::string_view value)
      : bytes(value),
        has_comma(value.find(',') != value.npos),
        words(value.size() <= 8 * kWordsMax ? (value.size() + 7) / 8 : 0) {
    for (size_t i = 0; i < words; ++i) {
      char held[8] = {};
      char ones[8] = {};
      const size_t n = std::min<size_t>(8, value.size() - 8 * i);
      std::memcpy(held, value.data() + 8 * i, n);
      std::memset(ones, 0xff, n);
      std::memcpy(&word[i], held, sizeof word[i]);
      std::memcpy(&mask[i], ones, sizeof mask[i]);
    }
  }
  std::string_view bytes;
  bool has_comma;  // then only a quoted field can hold it
  size_t words;    // 0 when the value is longer than kWordsMax words
  uint64_t word[kWordsMax] = {};
  uint64_t mask[kWordsMax] = {};
};

// Scans the whole 64-byte blocks at the front of `window`, which begins at
// the record start `at`, and moves `at` to where it stopped. Lists in
// `found` (empty on entry) each record whose first field is the wanted one.
using ScanFunction = ScanStop (*)(const WantedField& wanted, std::string_view window, RecordStart& at,
                                  ScanMatches& found);

}  // namespace msgfind
