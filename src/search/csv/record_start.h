// Where a record may begin: all of the exact reader's state that matters
// there, which the fast scanner takes over and hands back (csv_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace msgfind {

// A place where a record may begin, with every byte before it read: all of
// a reader's state that matters there.
struct RecordStart {
  uint64_t line = 1;               // the line the record starts on
  size_t fields_per_record = 0;    // fixed by the first record; 0 before it
  uint64_t first_record_line = 0;  // 0 before the first record
};

}  // namespace msgfind
