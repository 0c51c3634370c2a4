// The choice of a row of the kernel table and of the checksum table: the
// last row, the fastest, whose check says this CPU runs it.
#pragma once

#include <span>

namespace msgfind {

// `rows` holds a row every CPU runs first.
template <class Row>
const Row& LastSupported(std::span<const Row> rows) {
  const Row* fastest = &rows.front();
  for (const Row& row : rows) {
    if (row.supported()) fastest = &row;
  }
  return *fastest;
}

}  // namespace msgfind
