// The choice of a row of the kernel table and of the checksum table: the
// last row, the fastest, whose check says this CPU runs it, once per run;
// and the arm64 check of a feature list.
#pragma once

#include <span>

#if defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace msgfind {

// The check of a row every CPU of the machine runs.
inline bool Always() { return true; }

// `rows` holds a row every CPU runs first.
template <class Row>
const Row& LastSupported(std::span<const Row> rows) {
  const Row* fastest = &rows.front();
  for (const Row& row : rows) {
    if (row.supported()) fastest = &row;
  }
  return *fastest;
}

// The row of `rows` chosen for the whole run, at the first call: one table
// is one Row type, and each type keeps its own choice.
template <class Row>
const Row& ChosenForTheRun(std::span<const Row> rows) {
  static const Row& chosen = LastSupported(rows);
  return chosen;
}

#if defined(__aarch64__)
// The HWCAP bits of an arm64 feature list (scan/classifiers.h), to be OR-ed.
#define MSGFIND_ARM_HWCAP(name, hwcap) | (hwcap)
// Whether the CPU has every HWCAP bit of `wanted`.
inline bool HasHwcaps(unsigned long wanted) { return (getauxval(AT_HWCAP) & wanted) == wanted; }
#endif

}  // namespace msgfind
