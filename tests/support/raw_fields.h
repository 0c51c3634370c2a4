// Checked records taken apart into their fields, for the tests, the fuzz
// target and the benchmark: each field's bytes as they stand, to be
// compared with the exact reader's (FieldValue). The program builds rows
// from the same pieces (take_apart.h) and never holds the fields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "search/scan/checked_run.h"
#include "search/scan/take_apart.h"

namespace msgfind {

// Set whole by taking a record apart; no defaults, so an array of them costs nothing to make.
struct RawField {
  std::string_view bytes;  // unquoted: the field; quoted: the bytes between its quotes, as they stand
  bool quoted;             // the field begins with '"'
  bool needs_quotes;       // quoted, and its value holds a byte the result line quotes (result_line.h)
  bool holds_cr;           // quoted and holds a CR
};

// The field's value as the exact reader reads it: "" made ", CRLF made LF.
std::string FieldValue(const RawField& field);

// The field from `begin` to `end` of `base`, quotes included when it has
// them, as TakeApartRecord gives it.
inline RawField MakeField(const char* base, size_t begin, size_t end, bool needs_quotes, bool holds_cr) {
  if (begin == end || base[begin] != '"') return {std::string_view(base + begin, end - begin), false, false, false};
  return {std::string_view(base + begin + 1, end - begin - 2), true, needs_quotes, holds_cr};
}

// Takes apart the first `max_fields` fields of each record of `run` and
// hands them to `taken(fields, count)` record after record; `fields` has
// room for `max_fields`.
template <class Blocks, class Taken>
inline void TakeApartRun(const CheckedRun& run, RawField* fields, size_t max_fields, Taken&& taken) {
  take_apart_detail::RunBlocks<Blocks> block(run.base);
  for (const RecordSpan& record : run.records) {
    size_t count = 0;
    take_apart_detail::TakeApartRecord(block, run.base, record, max_fields,
                                       [&](size_t begin, size_t end, bool needs_quotes, bool holds_cr) {
                                         fields[count++] = MakeField(run.base, begin, end, needs_quotes, holds_cr);
                                       });
    taken(static_cast<const RawField*>(fields), count);
  }
}

}  // namespace msgfind
