// The fast scanner of one search: the wanted value and the scan loop of
// the kernel it is read with (fast_scan.h), handed to it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "search/csv/record_start.h"
#include "search/scan/scan_function.h"

namespace msgfind {

class FastScanner {
 public:
  // The scanner compares first fields as raw bytes, which is exact for
  // every wanted value without '"', CR or LF; others are left to the exact reader.
  static bool Handles(std::string_view wanted) { return wanted.find_first_of("\"\r\n") == std::string_view::npos; }

  FastScanner(ScanFunction scan, std::string wanted) : scan_(scan), value_(std::move(wanted)), wanted_(value_) {}
  FastScanner(const FastScanner&) = delete;
  FastScanner& operator=(const FastScanner&) = delete;

  // Scans the whole 64-byte blocks at the front of `window`, which begins at
  // the record start `at`, and moves `at` to where it stopped. Lists in
  // `found` (empty on entry) each record whose first field is the wanted one.
  ScanStop Scan(std::string_view window, RecordStart& at, ScanMatches& found) const {
    return scan_(wanted_, window, at, found);
  }

 private:
  const ScanFunction scan_;  // a kernel's scan loop (fast_scan.h)
  const std::string value_;
  const WantedField wanted_;  // views value_
};

}  // namespace msgfind
